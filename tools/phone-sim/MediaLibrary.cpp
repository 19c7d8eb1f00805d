/*
 * Keeps a sorted list of the image and video files under a folder and answers paging and lookups
 * from memory. rescan() collects the files into a new list, sorts it, moves it into m_items and
 * rebuilds m_index, whose positions hold only for that order. The sort and page() share
 * newerFirst(), so a cursor falls in the right place. Of the old scan only m_durations is reused.
 */
#include "MediaLibrary.h"

#include "Mp4Duration.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>

namespace {

// Stable across runs: derived from the relative path, kept below 2^53 so any JSON reader holds it.
qint64 idForPath(const QString& relative) {
    const QByteArray digest =
        QCryptographicHash::hash(relative.toUtf8(), QCryptographicHash::Sha256);
    // Reads the first 8 digest bytes in a fixed byte order, so the id is the same on any machine;
    // the mask keeps the low 53 bits.
    const quint64 bits = qFromBigEndian<quint64>(digest.constData());
    return qint64(bits & ((quint64(1) << 53) - 1));
}

// The id breaks ties, so files with equal times still have one fixed order and paging can continue
// between them: ids 7 and 9 sort as 9, 7.
bool newerFirst(const MediaItem& a, const MediaItem& b) {
    return a.added != b.added ? a.added > b.added : a.id > b.id;
}

bool hasMp4Boxes(const QString& mime) {
    return mime == QLatin1String("video/mp4") || mime == QLatin1String("video/quicktime") ||
           mime == QLatin1String("video/3gpp") || mime == QLatin1String("video/x-m4v");
}

} // namespace

MediaLibrary::MediaLibrary(QString root) : m_root(std::move(root)) {
    rescan();
}

void MediaLibrary::rescan() {
    const QDir root(m_root);
    QList<MediaItem> items;
    QDirIterator it(m_root, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = root.relativeFilePath(info.filePath());
        // Skips hidden files and anything inside hidden folders, such as ".trash/a.jpg" and
        // "trip/.cache/b.jpg".
        if (relative.startsWith(QLatin1Char('.')) || relative.contains(QLatin1String("/.")))
            continue;
        // Goes by the file name alone, so a scan does not open each file to guess its type.
        const QString mime = m_mimes.mimeTypeForFile(info, QMimeDatabase::MatchExtension).name();
        const bool video = mime.startsWith(QLatin1String("video/"));
        if (!video && !mime.startsWith(QLatin1String("image/")))
            continue;
        MediaItem item;
        item.id = idForPath(relative);
        item.name = relative;
        item.path = info.filePath();
        item.mime = mime;
        item.size = info.size();
        item.added = info.lastModified().toMSecsSinceEpoch();
        if (video && hasMp4Boxes(mime)) {
            const auto known = m_durations.constFind(item.path);
            // Size and modification time must both match, or the duration is read again. A result
            // of 0 is remembered too.
            if (known != m_durations.cend() && known->size == item.size &&
                known->added == item.added) {
                item.duration = known->duration;
            } else {
                item.duration = mp4DurationMs(item.path);
                m_durations.insert(item.path, {item.size, item.added, item.duration});
            }
        }
        items.append(item);
    }
    std::sort(items.begin(), items.end(), newerFirst);
    m_items = std::move(items);
    m_index.clear();
    for (qsizetype i = 0; i < m_items.size(); ++i)
        m_index.insert(m_items[i].id, i);
}

MediaSlice MediaLibrary::page(std::optional<std::pair<qint64, qint64>> before, int pageSize) const {
    std::optional<MediaItem> cursor;
    if (before) {
        cursor.emplace();
        // newerFirst() looks only at these two fields, so the rest of the cursor can stay at its
        // defaults.
        cursor->added = before->first;
        cursor->id = before->second;
    }
    return pageAfter(m_items, cursor, pageSize, newerFirst);
}

std::optional<MediaItem> MediaLibrary::find(qint64 id) const {
    const auto at = m_index.constFind(id);
    if (at == m_index.cend())
        return std::nullopt;
    // Returns a copy, which stays valid after a later rescan().
    return m_items[*at];
}
