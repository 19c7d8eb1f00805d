/*
 * Turns an item's raw values into what its tile shows and into the ids it is looked up by. The
 * functions keep no state, so the result depends on the arguments alone, the locale included. The
 * two thumbnail id functions are a pair: what one encodes the other must split back, so change
 * them together.
 */
#include "ui/TileRules.h"

#include <QUrl>
#include <array>
#include <cmath>
#include <cstdlib>

namespace TileRules {

bool visible(MediaFilter filter, bool isVideo) {
    switch (filter) {
    case MediaFilter::photos:
        return !isVideo;
    case MediaFilter::videos:
        return isVideo;
    case MediaFilter::all:
        break;
    }
    return true;
}

// Matches the known values instead of casting, so 7 or -1 becomes the "all" filter and never an
// enum value that visible() has no case for.
MediaFilter filterFromInt(int value) {
    switch (value) {
    case int(MediaFilter::photos):
        return MediaFilter::photos;
    case int(MediaFilter::videos):
        return MediaFilter::videos;
    default:
        return MediaFilter::all;
    }
}

QString durationText(qint64 milliseconds) {
    // A negative length is no length: "-1:-1" would only confuse.
    const qint64 ms = std::max<qint64>(milliseconds, 0);
    const qint64 minutes = ms / 60000;
    // Both divisions drop the remainder: 61,999 ms gives 61 whole seconds, shown as "1:01". An
    // hour and a minute shows as "61:00".
    const qint64 seconds = (ms / 1000) % 60;
    return QString::asprintf("%lld:%02lld", static_cast<long long>(minutes),
                             static_cast<long long>(seconds));
}

QString byteCountText(qint64 bytes, const QLocale& locale) {
    if (bytes < 1000 && bytes > -1000) {
        if (bytes == 1)
            return QStringLiteral("1 byte");
        return QStringLiteral("%1 bytes").arg(locale.toString(bytes));
    }
    static constexpr std::array<const char*, 6> units{"kB", "MB", "GB", "TB", "PB", "EB"};
    // Converted to double before abs, because the lowest qint64 has no positive counterpart.
    // 999,960 bytes start as 999.96 kB, which would round to 1000.0, so they move up and read "1.0
    // MB"; 999,900 stay "999.9 kB".
    double value = std::abs(double(bytes)) / 1000.0;
    std::size_t unit = 0;
    // Move up a unit when one decimal would round to 1000 ("1.0 MB", not "1000.0 kB").
    while (unit + 1 < units.size() && std::round(value * 10.0) >= 10000.0) {
        value /= 1000.0;
        ++unit;
    }
    const QString number = locale.toString(bytes < 0 ? -value : value, 'f', 1);
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString details(const QString& name, qint64 size, const QLocale& locale) {
    return name + QStringLiteral(" \u00B7 ") + byteCountText(size, locale);
}

QString tooltip(const QString& name, qint64 size, const QLocale& locale) {
    return details(name, size, locale) +
           QStringLiteral("\nDrag to share the original. Hold while it downloads.");
}

QString identity(const QString& phoneId, qint64 mediaId) {
    return phoneId + QLatin1Char('-') + QString::number(mediaId);
}

QString thumbnailId(const QString& phoneId, qint64 mediaId) {
    const QByteArray encoded = QUrl::toPercentEncoding(phoneId);
    return QString::fromLatin1(encoded) + QLatin1Char('/') + QString::number(mediaId);
}

std::optional<std::pair<QString, qint64>> parseThumbnailId(const QString& id) {
    // The image URL may come back with harmless characters decoded, never with a "/" decoded.
    const qsizetype slash = id.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return std::nullopt;
    bool ok = false;
    // An empty or non-numeric tail fails here, so "phone/" gives no result.
    const qint64 mediaId = id.mid(slash + 1).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    // Decoded only after the split, so an encoded slash inside the phone id cannot be taken for
    // the separator: "a%2Fb/42" gives "a/b" and 42.
    const QString phoneId = QUrl::fromPercentEncoding(id.left(slash).toUtf8());
    return std::make_pair(phoneId, mediaId);
}

} // namespace TileRules
