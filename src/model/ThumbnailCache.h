#pragma once

#include <QCache>
#include <QImage>
#include <algorithm>

// Decoded thumbnails by media id, each with the side it was decoded for, bounded both in count
// and in total cost. The cache may drop any entry whenever a limit is exceeded; which one is its
// own choice (least recently used).
class ThumbnailCache {
public:
    ThumbnailCache(int countLimit, qint64 costLimit)
        : m_cache(costLimit),
          // Charging every entry at least costLimit / countLimit keeps the count bound by the
          // cost bound, so both limits hold at once.
          m_minimumCost((costLimit + countLimit - 1) / countLimit) {}

    // The cached image if it is sharp at `side` pixels: decoded for that side or a larger one, or
    // the phone's whole image (smaller than the side it was decoded for, which never enlarges);
    // else null. A hit counts as a use.
    [[nodiscard]] const QImage* find(qint64 id, int side) {
        const Entry* entry = m_cache.object(id);
        if (!entry)
            return nullptr;
        const bool whole = std::min(entry->image.width(), entry->image.height()) < entry->side;
        return entry->side >= side || whole ? &entry->image : nullptr;
    }
    void insert(qint64 id, const QImage& image, int side, qint64 cost) {
        m_cache.insert(id, new Entry{image, side}, std::max(cost, m_minimumCost));
    }
    void clear() { m_cache.clear(); }
    [[nodiscard]] qsizetype count() const { return m_cache.count(); }

private:
    struct Entry {
        QImage image;
        int side;
    };
    QCache<qint64, Entry> m_cache;
    qint64 m_minimumCost;
};
