#pragma once

#include <QByteArray>
#include <QImage>
#include <functional>

// A phone's thumbnail is untrusted input. It is decoded only as a raster image (JPEG, PNG, WebP,
// GIF or BMP, told by its first bytes; never SVG, whose inflation and parsing escape any
// allocation limit), under a small allocation limit, and scaled while decoding so that it just
// covers a square of `side` device pixels. Runs on any thread.
namespace ThumbnailDecoder {
// The largest decoded image accepted, in MiB: at the decoder's own scale (JPEG decodes at n/8 of
// its size), before the last scaling to the tile.
inline constexpr int allocationLimitMiB = 16;

// Throws MediaFailure::invalidResponse() for anything else. A JPEG's decode ends with
// TransportError::cancelled() once `stopped` returns true; the other formats are small enough to
// finish.
[[nodiscard]] QImage decode(const QByteArray& bytes, int side,
                            const std::function<bool()>& stopped = {});
} // namespace ThumbnailDecoder
