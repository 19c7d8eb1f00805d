#pragma once

#include <QCache>
#include <QImage>
#include <algorithm>

// Decoded thumbnails by media id, bounded both in count and in total cost. The cache may drop
// any entry whenever a limit is exceeded; which one is its own choice (least recently used).
class ThumbnailCache {
public:
    ThumbnailCache(int countLimit, qint64 costLimit)
        : m_cache(costLimit),
          // Charging every entry at least costLimit / countLimit keeps the count bound by the
          // cost bound, so both limits hold at once.
          m_minimumCost((costLimit + countLimit - 1) / countLimit) {}

    // The cached image, or null; a hit counts as a use.
    [[nodiscard]] const QImage* find(qint64 id) { return m_cache.object(id); }
    void insert(qint64 id, const QImage& image, qint64 cost) {
        m_cache.insert(id, new QImage(image), std::max(cost, m_minimumCost));
    }
    void clear() { m_cache.clear(); }
    [[nodiscard]] qsizetype count() const { return m_cache.count(); }

private:
    QCache<qint64, QImage> m_cache;
    qint64 m_minimumCost;
};
