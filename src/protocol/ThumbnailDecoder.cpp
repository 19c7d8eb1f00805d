/*
 * Turns thumbnail bytes into an image that just covers the requested square. The leading bytes
 * settle the format: JPEG goes to the tile decoder along with a sizing callback and the stop
 * check, while the other formats go through a QImageReader held to that one format. Both paths
 * compute their size with the same covering rule.
 */
#include "protocol/ThumbnailDecoder.h"

#include "protocol/Errors.h"
#include "protocol/JpegTileDecoder.h"

#include <QBuffer>
#include <QImageReader>
#include <cmath>

namespace {

// The format by its signature alone: nothing else gets a reader.
QByteArray rasterFormat(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return "jpeg";
    if (bytes.startsWith("\x89PNG\r\n\x1A\n"))
        return "png";
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return "gif";
    if (bytes.startsWith("BM"))
        return "bmp";
    // RIFF is a container for other media too, so the tag at offset 8 decides; the length in bytes
    // 4 to 7 is skipped.
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return "webp";
    return {};
}

// Scaled so that the shorter edge is `side`, keeping the aspect ratio; never enlarged.
QSize covering(QSize size, int side) {
    const int shorter = std::min(size.width(), size.height());
    if (shorter <= side)
        return size;
    // Rounding up keeps both edges at or above `side`: 201x200 for side 100 gives factor 0.5 and
    // 101x100.
    const double factor = double(side) / double(shorter);
    return {std::max(1, int(std::ceil(size.width() * factor))),
            std::max(1, int(std::ceil(size.height() * factor)))};
}

} // namespace

namespace ThumbnailDecoder {

QImage decode(const QByteArray& bytes, int side, const std::function<bool()>& stopped) {
    const QByteArray format = rasterFormat(bytes);
    if (format.isEmpty())
        throw MediaFailure::invalidResponse();
    if (format == "jpeg") {
        const auto target = [side](QSize size) { return covering(size, std::max(1, side)); };
        return JpegTileDecoder::decode(bytes, target, qint64(allocationLimitMiB) << 20, stopped);
    }
    QByteArray data = bytes;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly))
        throw MediaFailure::invalidResponse();
    QImageReader reader(&buffer, format);
    // The signature chose the decoder; no other may be tried.
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    reader.setAllocationLimit(allocationLimitMiB);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        throw MediaFailure::invalidResponse();
    const QSize target = covering(size, std::max(1, side));
    if (target != size) {
        reader.setScaledSize(target);
    }
    QImage image = reader.read();
    if (image.isNull())
        throw MediaFailure::invalidResponse();
    // A format handler may return another size than the one asked for. The aspect ratio can be
    // ignored because `target` already carries it.
    if (image.size() != target)
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return image;
}

} // namespace ThumbnailDecoder
