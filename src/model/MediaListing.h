#pragma once

#include "model/TaskScope.h"
#include "protocol/Media.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QSet>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class DownloadTask;
class FileManager;
class OriginalSave;
class PageAhead;
class OriginalStore;
class PhoneClient;
class PhoneSession;

// The selected phone's media: a list whose rows are the items listed page by page, with their
// download state, and the items' originals in Downloads/Orrila (fetched once however many callers
// wait, revealed in the file manager). A further page is announced as inserted rows,
// a download's progress as a change of the item's rows, anything else as a reset. Its pages come
// through the session's exchange, and it lives in the session's generation.
class MediaListing : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int itemCount READ itemCount NOTIFY itemsChanged)
    Q_PROPERTY(bool more READ more NOTIFY moreChanged)
    Q_PROPERTY(int downloadingCount READ downloadingCount NOTIFY downloadingChanged)

public:
    enum Role {
        MediaRole = Qt::UserRole + 1,
        IdRole,
        IsVideoRole,
        DownloadingRole,
        CachedRole,
        // Bytes of the original written so far while it downloads; -1 before the first report.
        ReceivedRole,
    };
    Q_ENUM(Role)

    MediaListing(PhoneSession& session, std::unique_ptr<OriginalStore> originals,
                 std::unique_ptr<FileManager> fileManager, QObject* parent = nullptr);
    ~MediaListing() override;

    [[nodiscard]] const QList<Media>& items() const { return m_items; }
    [[nodiscard]] int itemCount() const { return int(m_items.size()); }
    [[nodiscard]] bool more() const { return m_more; }
    [[nodiscard]] const QHash<qint64, QUrl>& cached() const { return m_cached; }
    [[nodiscard]] const QSet<qint64>& downloading() const { return m_downloading; }
    [[nodiscard]] int downloadingCount() const { return int(m_downloading.size()); }
    Q_INVOKABLE [[nodiscard]] bool isDownloading(qint64 id) const {
        return m_downloading.contains(id);
    }
    Q_INVOKABLE [[nodiscard]] bool isCached(qint64 id) const { return m_cached.contains(id); }
    // Bytes of a running download written so far, -1 when none were reported yet.
    [[nodiscard]] qint64 received(qint64 id) const { return m_received.value(id, -1); }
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
    Q_INVOKABLE void prepare(const Media& media);
    Q_INVOKABLE void reveal(const Media& media);
    Q_INVOKABLE void showDownloads();
    // Opens the original with the desktop's default application, fetching it first if need be.
    Q_INVOKABLE void open(const Media& media);
    // Stops the item's running download: its partial file goes, a finished file stays.
    void cancelDownload(qint64 mediaId);

    // The original when it is already saved (the index and the file agree); marks it cached.
    std::optional<QUrl> saved(const Media& media);
    // The original on disk, fetched once however many callers wait. Throws on failure.
    QCoro::Task<QUrl> localFile(Media media);

    // The steps of a new selection that belong to the listing, in the order the model runs them.
    void cancelTransfers();
    void clearItems();
    void clearMore() { setMore(false); }
    // Cancels every download, keeping the map (the application quits).
    void shutdown();

signals:
    void itemsChanged();
    void moreChanged();
    void cachedChanged();
    void downloadingChanged();
    // A running download reported bytes (a few times a second at most per download).
    void receivedChanged(qint64 mediaId);
    // A download's file was moved into place; it holds no temporary file any more, though its
    // callers wait for the index.
    void originalMoved(qint64 mediaId);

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
    QCoro::Task<void> runDownload(std::shared_ptr<DownloadTask> task, PhoneClient* client,
                                  Media media, OriginalSave save);
    QCoro::Task<void> runReveal(Media media);
    QCoro::Task<void> runOpen(Media media);
    void setReceived(qint64 mediaId, qint64 bytes);

    void setItems(QList<Media> items);
    void appendItems(QList<Media> items);
    void setMore(bool more);
    void indexFrom(qsizetype first);
    void downloadStateChanged(qint64 mediaId);

    PhoneSession& m_session;
    QList<Media> m_items;
    // Each id's first row; further rows of the same id (a phone listing one twice) apart, so the
    // usual listing costs one plain hash entry an item.
    QHash<qint64, int> m_firstRowById;
    QMultiHash<qint64, int> m_laterRowsById;
    bool m_more = false;
    QHash<qint64, QUrl> m_cached;
    QSet<qint64> m_downloading;
    QHash<qint64, qint64> m_received;
    std::unique_ptr<OriginalStore> m_originals;
    std::unique_ptr<FileManager> m_fileManager;
    // The page after the last listed item, asked for while the user pages through the listing,
    // and through it the page after that. Dropped with whatever replaces the list.
    std::unique_ptr<PageAhead> m_pageAhead;
    QHash<qint64, std::shared_ptr<DownloadTask>> m_transfers;
    // Runs right after a finished download was moved into place (tests use it to change the
    // selection at exactly that point).
    std::function<void(qint64 id)> m_originalMoved;
};
