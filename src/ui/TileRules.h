#pragma once

#include <QLocale>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <utility>

// The rules a media tile applies to its item, as plain functions so they are tested without a
// window.
namespace TileRules {
Q_NAMESPACE
QML_ELEMENT

// The photos tab's filter, in the order of its segments.
enum class MediaFilter { all, photos, videos };
Q_ENUM_NS(MediaFilter)

[[nodiscard]] bool visible(MediaFilter filter, bool isVideo);
// The filter from its QML value (the segment index); anything unknown shows everything.
[[nodiscard]] MediaFilter filterFromInt(int value);

// Play length of a video badge: minutes without padding, ":", two-digit seconds; no hours field.
[[nodiscard]] QString durationText(qint64 milliseconds);

// A file size as file managers count it: 1000-based units, "bytes" below one kilobyte.
[[nodiscard]] QString byteCountText(qint64 bytes, const QLocale& locale = QLocale());

// What tells one item from another that looks alike: its whole path on the phone and its size.
[[nodiscard]] QString details(const QString& name, qint64 size, const QLocale& locale = QLocale());

// The tile's tooltip: the details and how to use the tile.
[[nodiscard]] QString tooltip(const QString& name, qint64 size, const QLocale& locale = QLocale());

// The tile's identity: selected phone id, "-", media id. A tile whose identity changes starts over.
[[nodiscard]] QString identity(const QString& phoneId, qint64 mediaId);

// The thumbnail provider's image id for a tile: the phone id percent-encoded (so it holds no "/"),
// "/", the media id. Unlike the identity, it splits back unambiguously, whatever the phone id.
[[nodiscard]] QString thumbnailId(const QString& phoneId, qint64 mediaId);
[[nodiscard]] std::optional<std::pair<QString, qint64>> parseThumbnailId(const QString& id);

} // namespace TileRules
