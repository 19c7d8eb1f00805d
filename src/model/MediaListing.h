#pragma once

#include "model/SharedResult.h"
#include "model/TaskScope.h"
#include "protocol/Cancellation.h"
#include "protocol/Media.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMultiHash>
#include <memory>
#include <optional>

class PageAhead;
class PhoneClient;
class PhoneSession;
class ThumbnailCache;

// The selected phone's media: a list whose rows are the items listed page by page, and the items'
// thumbnails. A further page is announced as inserted rows, a change of an item's original (which
// Originals holds) as a change of its rows, anything else as a reset. Its pages come through the
// session's exchange, and it lives in the session's generation.
class MediaListing : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int itemCount READ itemCount NOTIFY itemsChanged)
    Q_PROPERTY(bool more READ more NOTIFY moreChanged)

public:
    enum Role {
        MediaRole = Qt::UserRole + 1,
        IdRole,
        IsVideoRole,
    };
    Q_ENUM(Role)

    explicit MediaListing(PhoneSession& session, QObject* parent = nullptr);
    ~MediaListing() override;

    [[nodiscard]] const QList<Media>& items() const { return m_items; }
    [[nodiscard]] int itemCount() const { return int(m_items.size()); }
    [[nodiscard]] bool more() const { return m_more; }
    // The listed item with this id, if any.
    [[nodiscard]] std::optional<Media> item(qint64 mediaId) const;
    // The first row listing an item, or -1. (A page may list one id twice.)
    [[nodiscard]] int rowOf(qint64 mediaId) const;
    // Every row listing the item: its first, then any repeats.
    [[nodiscard]] QList<int> rowsOf(qint64 mediaId) const;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void loadPage();

    // The thumbnail of an item, from the cache or the phone; nothing when it cannot be had.
    // Cancelling `cancel` (the tile left the view) aborts the request.
    QCoro::Task<std::optional<QImage>> thumbnail(Media media, CancelToken cancel = {});
    // Starts fetching the thumbnails of items about to be shown (the first screen of a new
    // listing) before their tiles ask; a tile that asks meanwhile waits for the same request.
    void fetchThumbnailsAhead(const QList<Media>& items);
    // Tells the views that the item's rows changed (the state of its original).
    void itemChanged(qint64 mediaId);
    // The item's thumbnail if the cache holds it now; a null image otherwise. Never waits.
    [[nodiscard]] QImage cachedThumbnail(qint64 mediaId) const;

    // The steps of a new selection that belong to the listing, in the order the model runs them.
    void clearItems() { setItems({}); }
    void clearMore() { setMore(false); }
    void clearImages();
    // Stops what runs ahead of the user (the application quits).
    void shutdown();

    // Thumbnail cache bounds. Every thumbnail is charged as a 256 x 256 RGBA image whatever its
    // real size, so the cost limit lets 128 stay at once; the count limit of 240 is the outer
    // bound that would hold if thumbnails were ever charged less, and is never the one reached.
    static constexpr int thumbnailCountLimit = 240;
    static constexpr qint64 thumbnailCostLimit = 32 * 1024 * 1024;
    static constexpr qint64 thumbnailCost = 256 * 256 * 4;

signals:
    void itemsChanged();
    void moreChanged();

private:
    friend class BrowserModelTestAccess;

    // `client` set: the page after this one is asked for at once when there is one.
    void listPage(MediaPage page, bool replace, PhoneClient* client = nullptr);
    // The page after `last` (the first page when there is none), unless that one is asked for
    // already: from the reply's bytes, or from the decoded page when that guess did not come.
    // That page asks for the one after it as soon as its reply is in, so while the user pages at
    // most two pages are asked for beyond the one being taken (`taken`, whose own page ahead is
    // used when it follows).
    void askAhead(PhoneClient* client, std::optional<Media> last, PageAhead* taken = nullptr);
    QCoro::Task<void> runPage(std::optional<Media> cursor, bool replace, TaskScope scope,
                              PhoneClient* client, std::unique_ptr<PageAhead> ahead = {});
    QCoro::Task<std::optional<QImage>> fetchThumbnail(Media media, CancelToken cancel);
    QCoro::Task<void>
    runThumbnailAhead(Media media, std::shared_ptr<SharedResult<std::optional<QImage>>> result);
    void dropThumbnailsAhead();

    void setItems(QList<Media> items);
    void appendItems(QList<Media> items);
    void setMore(bool more);
    void indexFrom(qsizetype first);

    PhoneSession& m_session;
    QList<Media> m_items;
    // Each id's first row; further rows of the same id (a phone listing one twice) apart, so the
    // usual listing costs one plain hash entry an item.
    QHash<qint64, int> m_firstRowById;
    QMultiHash<qint64, int> m_laterRowsById;
    bool m_more = false;
    std::unique_ptr<ThumbnailCache> m_images;
    // Thumbnails fetched before any tile asked, until they arrive; one handle cancels them all.
    QHash<qint64, std::shared_ptr<SharedResult<std::optional<QImage>>>> m_thumbnailsAhead;
    TaskHandle m_thumbnailsAheadHandle;
    // The page after the last listed item, asked for while the user pages through the listing,
    // and through it the page after that. Dropped with whatever replaces the list.
    std::unique_ptr<PageAhead> m_pageAhead;
};
