#pragma once

#include "model/SharedResult.h"
#include "model/TaskHandle.h"
#include "protocol/Cancellation.h"
#include "protocol/Media.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <memory>
#include <optional>

class PhoneSession;
class ThumbnailCache;

// The selected phone's thumbnails: the bounded cache of decoded images, the fetches the tiles
// wait for, and the first screen of a new listing asked for before its tiles are. It lives in the
// session's generation: a new selection cancels what is on its way and forgets every image.
class Thumbnails : public QObject {
    Q_OBJECT

public:
    explicit Thumbnails(PhoneSession& session, QObject* parent = nullptr);
    ~Thumbnails() override;

    // The thumbnail of an item, from the cache or the phone; nothing when it cannot be had.
    // Cancelling `cancel` (the tile left the view) aborts the request.
    QCoro::Task<std::optional<QImage>> thumbnail(Media media, CancelToken cancel = {});
    // The cached image of an item, or a null image; never asks the phone. A hit counts as a use.
    // An image decoded for tiles smaller than the client's now is no hit: the tiles would show it
    // enlarged.
    [[nodiscard]] QImage cached(qint64 mediaId);
    // Starts fetching the thumbnails of items about to be shown (the first screen of a new
    // listing) before their tiles ask; a tile that asks meanwhile waits for the same request.
    void fetchAhead(const QList<Media>& items);
    // Forgets every image and what was asked ahead (a new selection does so itself).
    void clear();

    // Cache bounds. Every thumbnail is charged as a 256 x 256 RGBA image whatever its real size,
    // so the cost limit lets 128 stay at once; the count limit of 240 is the outer bound that
    // would hold if thumbnails were ever charged less, and is never the one reached.
    static constexpr int countLimit = 240;
    static constexpr qint64 costLimit = 32 * 1024 * 1024;
    static constexpr qint64 cost = 256 * 256 * 4;

private:
    using SharedImage = SharedResult<std::optional<QImage>>;

    QCoro::Task<std::optional<QImage>> fetch(Media media, CancelToken cancel);
    QCoro::Task<void> runAhead(Media media, std::shared_ptr<SharedImage> result);
    void dropAhead();
    // The side thumbnails are decoded for now, in pixels; 0 without a client.
    [[nodiscard]] int side() const;

    PhoneSession& m_session;
    std::unique_ptr<ThumbnailCache> m_images;
    // Thumbnails fetched before any tile asked, until they arrive; one handle cancels them all.
    QHash<qint64, std::shared_ptr<SharedImage>> m_ahead;
    TaskHandle m_aheadHandle;
};
