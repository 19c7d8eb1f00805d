#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <functional>
#include <optional>

// JPEG thumbnails, the usual kind, decoded by libjpeg straight into 32-bit pixels at the smallest
// of its DCT scales (n/8) that still covers the target size, each decoded row sampled (nearest
// pixel) into an image of exactly that size as it arrives: one image allocated, no pass to convert
// pixels, none to scale them.
namespace JpegTileDecoder {
// `target` gets the size the header declares and returns the size to decode to (each side at most
// the declared one). Throws MediaFailure::invalidResponse() for a JPEG that does not decode, or
// whose pixels at the chosen DCT scale would take more than `limitBytes`. nullopt for a colour
// space libjpeg does not turn into RGB (CMYK, YCCK): another decoder must take those.
[[nodiscard]] std::optional<QImage>
decode(const QByteArray& bytes, const std::function<QSize(QSize)>& target, qint64 limitBytes);
} // namespace JpegTileDecoder
