#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <functional>

// JPEG thumbnails, decoded by libjpeg straight into 32-bit pixels at the smallest of its DCT
// scales (n/8) that still covers the target size, the decoded rows sampled (nearest pixel) into an
// image of exactly that size as they arrive: one image allocated, no pass to scale the pixels.
// When no scale below full size covers the target, the image is less than 8/7 of it and is decoded
// at its own size straight into place, with no sampling at all. Every JPEG goes through here, CMYK
// and progressive ones included, so all of a decode's memory is bounded: libjpeg's own
// (coefficients, buffers) by its memory manager, the image by `limitBytes`. A decode also stops
// after 100 scans, after 2 s of CPU time, or when `stopped` says so.
namespace JpegTileDecoder {
// `target` gets the size the header declares and returns the size to decode to (each side at most
// the declared one; the declared size itself when libjpeg cannot reduce it). Throws
// MediaFailure::invalidResponse() for a JPEG that does not decode within those bounds, or whose
// pixels at the chosen DCT scale would take more than `limitBytes`, and TransportError::cancelled()
// once `stopped` returns true.
[[nodiscard]] QImage decode(const QByteArray& bytes, const std::function<QSize(QSize)>& target,
                            qint64 limitBytes, const std::function<bool()>& stopped = {});
} // namespace JpegTileDecoder
