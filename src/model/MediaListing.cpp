// Media paging and originals: one download per item however many callers wait, reveal, and the
// Downloads folder.
#include "model/MediaListing.h"

#include "model/DownloadTask.h"
#include "model/Log.h"
#include "model/PageAhead.h"
#include "model/PhoneSession.h"
#include "platform/FileManager.h"
#include "protocol/Errors.h"
#include "protocol/PhoneClient.h"
#include "store/OriginalSave.h"
#include "store/OriginalStore.h"

#include <QPointer>
#include <algorithm>

namespace {
QCoro::Task<void> ignoreOutcome(QCoro::Task<QUrl> task) {
    try {
        co_await task;
    } catch (...) {
        // The caller that started the download has already reported what matters.
        qCDebug(lcModel) << "Prepared original not available:"
                         << describe(std::current_exception());
    }
}
} // namespace

MediaListing::MediaListing(PhoneSession& session, std::unique_ptr<OriginalStore> originals,
                           std::unique_ptr<FileManager> fileManager, QObject* parent)
    : QAbstractListModel(parent), m_session(session), m_originals(std::move(originals)),
      m_fileManager(std::move(fileManager)) {
    connect(&session, &PhoneSession::firstPageListed, this,
            [this](const MediaPage& page) { listPage(page, true); });
    connect(&session, &PhoneSession::tokenRefused, this, [this] { setItems({}); });
}

MediaListing::~MediaListing() {
    // The session's generation has moved on already: the downloads resumed here change nothing.
    shutdown();
}

int MediaListing::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant MediaListing::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Media& media = m_items.at(index.row());
    switch (role) {
    case MediaRole:
        return QVariant::fromValue(media);
    case IdRole:
        return media.id;
    case Qt::DisplayRole:
        return media.name;
    case IsVideoRole:
        return media.isVideo();
    case DownloadingRole:
        return m_downloading.contains(media.id);
    case CachedRole:
        return m_cached.contains(media.id);
    case ReceivedRole:
        return m_received.value(media.id, -1);
    default:
        return {};
    }
}

QHash<int, QByteArray> MediaListing::roleNames() const {
    return {{MediaRole, "media"},     {IdRole, "mediaId"},
            {IsVideoRole, "isVideo"}, {DownloadingRole, "downloading"},
            {CachedRole, "cached"},   {ReceivedRole, "received"}};
}

int MediaListing::rowOf(qint64 mediaId) const {
    return m_firstRowById.value(mediaId, -1);
}

std::optional<Media> MediaListing::item(qint64 mediaId) const {
    const int row = rowOf(mediaId);
    if (row < 0)
        return std::nullopt;
    return m_items.at(row);
}

void MediaListing::indexFrom(qsizetype first) {
    for (qsizetype row = first; row < m_items.size(); ++row) {
        const qint64 id = m_items.at(row).id;
        // One lookup an item: the entry is made, or found if the id was listed before.
        const qsizetype before = m_firstRowById.size();
        int& firstRow = m_firstRowById[id];
        if (m_firstRowById.size() != before)
            firstRow = int(row);
        else
            m_laterRowsById.insert(id, int(row));
    }
}

void MediaListing::setItems(QList<Media> items) {
    // Whatever replaces the list, the page asked for after its last item no longer follows.
    m_pageAhead.reset();
    if (items == m_items)
        return;
    // The first page of an empty listing is an insertion too.
    if (m_items.isEmpty()) {
        appendItems(std::move(items));
        return;
    }
    beginResetModel();
    m_items = std::move(items);
    m_firstRowById.clear();
    m_laterRowsById.clear();
    indexFrom(0);
    endResetModel();
    emit itemsChanged();
}

void MediaListing::appendItems(QList<Media> items) {
    if (items.isEmpty())
        return;
    const qsizetype first = m_items.size();
    beginInsertRows({}, int(first), int(first + items.size()) - 1);
    // Appended in place: a long listing is not copied for every page.
    m_items.append(std::move(items));
    indexFrom(first);
    endInsertRows();
    emit itemsChanged();
}

QList<int> MediaListing::rowsOf(qint64 mediaId) const {
    const int first = rowOf(mediaId);
    if (first < 0)
        return {};
    QList<int> rows{first};
    for (auto it = m_laterRowsById.constFind(mediaId);
         it != m_laterRowsById.cend() && it.key() == mediaId; ++it)
        rows.append(it.value());
    return rows;
}

void MediaListing::downloadStateChanged(qint64 mediaId) {
    static const QList<int> roles{DownloadingRole, CachedRole, ReceivedRole};
    for (const int row : rowsOf(mediaId)) {
        const QModelIndex changed = index(row);
        emit dataChanged(changed, changed, roles);
    }
}

void MediaListing::setReceived(qint64 mediaId, qint64 bytes) {
    if (!m_downloading.contains(mediaId) || m_received.value(mediaId, -1) == bytes)
        return;
    m_received.insert(mediaId, bytes);
    static const QList<int> roles{ReceivedRole};
    for (const int row : rowsOf(mediaId)) {
        const QModelIndex changed = index(row);
        emit dataChanged(changed, changed, roles);
    }
    emit receivedChanged(mediaId);
}

void MediaListing::setMore(bool more) {
    if (more == m_more)
        return;
    m_more = more;
    emit moreChanged();
}

void MediaListing::refresh() {
    if (!m_session.client() || !m_session.paired() || m_session.busy())
        return;
    TaskScope scope = m_session.startExchange();
    m_session.setMessage({});
    // The pages asked for ahead follow a listing that is about to be replaced.
    m_pageAhead.reset();
    runPage(std::nullopt, true, std::move(scope), m_session.client());
}

void MediaListing::loadPage() {
    if (!m_session.client() || !m_session.paired() || !m_more || m_session.busy())
        return;
    TaskScope scope = m_session.startExchange();
    std::optional<Media> cursor;
    if (!m_items.isEmpty())
        cursor = m_items.last();
    std::unique_ptr<PageAhead> ahead = std::exchange(m_pageAhead, {});
    // A page that failed while nobody waited is asked for again; its failure was nobody's.
    if (ahead && (!ahead->follows(cursor) || ahead->failed()))
        ahead.reset();
    runPage(cursor, false, std::move(scope), m_session.client(), std::move(ahead));
}

QCoro::Task<void> MediaListing::runPage(std::optional<Media> cursor, bool replace, TaskScope scope,
                                        PhoneClient* client, std::unique_ptr<PageAhead> ahead) {
    std::exception_ptr error;
    try {
        // Not one conditional expression of two awaits: GCC 12 destroys its result twice.
        // Once the user pages, the page after this one is asked for as soon as this one's reply
        // is in, so it travels while this one is decoded and listed.
        PhoneClient::NextCursor askAhead;
        if (!replace)
            askAhead = [this, client, scope, taken = ahead.get()](const Media& last) {
                if (scope.isCurrent() && !scope.isCancelled() && m_session.paired())
                    this->askAhead(client, last, taken);
            };
        MediaPage page;
        if (ahead) {
            ahead->whenNextKnown(std::move(askAhead));
            page = co_await ahead->page(scope.token());
        } else {
            page = co_await client->page(cursor, scope.token(), std::move(askAhead));
        }
        if (!scope.mayGoOn())
            co_return;
        const std::optional<ServingMode> mode = page.mode;
        // Someone who asked for an older page is likely to ask for the next one too.
        listPage(std::move(page), replace, replace ? nullptr : client);
        m_session.exchangeServed(mode, scope);
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    m_session.exchangeFailed(error, scope);
}

void MediaListing::listPage(MediaPage page, bool replace, PhoneClient* client) {
    if (replace) {
        setItems(std::move(page.items));
    } else {
        // Only against what was listed before this page: duplicates within the page stay.
        QList<Media> added = std::move(page.items);
        added.removeIf([this](const Media& media) { return m_firstRowById.contains(media.id); });
        // Asked for before the rows go in, so the request travels while they are shown, unless
        // the guess from the reply's bytes asked for it already.
        if (client && page.more && m_session.paired()) {
            std::optional<Media> next;
            if (!added.isEmpty())
                next = added.last();
            else if (!m_items.isEmpty())
                next = m_items.last();
            askAhead(client, std::move(next));
        } else {
            m_pageAhead.reset();
        }
        appendItems(std::move(added));
    }
    setMore(page.more);
}

void MediaListing::askAhead(PhoneClient* client, std::optional<Media> last, PageAhead* taken) {
    if (m_pageAhead && m_pageAhead->follows(last))
        return;
    // The page after `last` may be on its way already: asked for after the page being taken, or
    // after a wrong guess that still led to it. Whatever does not follow goes.
    std::unique_ptr<PageAhead> next = taken ? taken->takeNext() : nullptr;
    if ((!next || !next->follows(last)) && m_pageAhead)
        next = m_pageAhead->takeNext();
    if (!next || !next->follows(last))
        next = std::make_unique<PageAhead>(*client, last);
    next->askNext(*client);
    m_pageAhead = std::move(next);
}

std::optional<QUrl> MediaListing::saved(const Media& media) {
    if (!m_session.client())
        return std::nullopt;
    const std::optional<QUrl> existing = m_originals->existing(media, m_session.phoneIdentity());
    if (existing && m_cached.value(media.id) != *existing) {
        m_cached.insert(media.id, *existing);
        downloadStateChanged(media.id);
        emit cachedChanged();
    }
    return existing;
}

QCoro::Task<QUrl> MediaListing::localFile(Media media) {
    PhoneClient* client = m_session.client();
    if (!client)
        throw MediaFailure::invalidResponse();
    if (const std::optional<QUrl> existing = saved(media))
        co_return *existing;

    if (const std::shared_ptr<DownloadTask> running = m_transfers.value(media.id)) {
        // Whoever started it records and reports; this caller only waits.
        co_return co_await running->result.wait();
    }

    std::optional<OriginalSave> save;
    try {
        save.emplace(m_originals->beginSave(media, m_session.phoneIdentity()));
    } catch (...) {
        // A press or a drag has no other way to say why nothing happens.
        m_session.report(std::current_exception());
        throw;
    }
    const TaskScope scope(*this, m_session.generation());
    const auto task = std::make_shared<DownloadTask>();
    m_transfers.insert(media.id, task);
    m_downloading.insert(media.id);
    downloadStateChanged(media.id);
    emit downloadingChanged();
    runDownload(task, client, media, std::move(*save));

    QUrl url;
    std::exception_ptr error;
    try {
        url = co_await task->result.wait();
    } catch (...) {
        error = std::current_exception();
    }
    if (!scope.ownerAlive())
        throw TaskCancelled();

    if (!error) {
        if (scope.isCurrent() && m_cached.value(media.id) != url) {
            m_cached.insert(media.id, url);
            downloadStateChanged(media.id);
            emit cachedChanged();
        }
    } else if (scope.isCurrent()) {
        m_session.report(error);
    }

    if (scope.isCurrent() && m_transfers.value(media.id) == task) {
        m_transfers.remove(media.id);
        m_downloading.remove(media.id);
        m_received.remove(media.id);
        downloadStateChanged(media.id);
        emit downloadingChanged();
    }
    if (error)
        std::rethrow_exception(error);
    co_return url;
}

QCoro::Task<void> MediaListing::runDownload(std::shared_ptr<DownloadTask> task, PhoneClient* client,
                                            Media media, OriginalSave save) {
    // Only the owner's life counts: a download of an earlier selection still lands in the folder.
    const TaskScope scope(*this, m_session.generation(), task->handle.token());
    QUrl url;
    try {
        QPointer<MediaListing> self(this);
        const qint64 id = media.id;
        auto progress = [self, task, id](qint64 written) {
            // Only the download the listing still runs for the item shows.
            if (self && self->m_transfers.value(id) == task)
                self->setReceived(id, written);
        };
        co_await client->download(media, save.file(), scope.token(), std::move(progress));
        if (scope.isCancelled() || !scope.ownerAlive())
            throw TaskCancelled();
        // The file is on disk whatever happens next, so the index always learns of it; nobody
        // hears of the file before the index holding it is saved.
        url = co_await save.commit([this, id] {
            if (m_originalMoved)
                m_originalMoved(id);
            emit originalMoved(id);
        });
    } catch (...) {
        // The save removes the temporary file as it goes.
        task->result.fail(std::current_exception());
        co_return;
    }
    task->result.succeed(url);
}

void MediaListing::prepare(const Media& media) {
    ignoreOutcome(localFile(media));
}

void MediaListing::reveal(const Media& media) {
    runReveal(media);
}

QCoro::Task<void> MediaListing::runReveal(Media media) {
    const TaskScope scope(*this, m_session.generation());
    QUrl url;
    try {
        url = co_await localFile(media);
    } catch (...) {
        qCDebug(lcModel) << "Nothing to reveal:" << describe(std::current_exception());
        co_return;
    }
    if (scope.ownerAlive())
        m_fileManager->revealFile(url);
}

void MediaListing::open(const Media& media) {
    runOpen(media);
}

QCoro::Task<void> MediaListing::runOpen(Media media) {
    const TaskScope scope(*this, m_session.generation());
    QUrl url;
    try {
        url = co_await localFile(media);
    } catch (...) {
        qCDebug(lcModel) << "Nothing to open:" << describe(std::current_exception());
        co_return;
    }
    if (scope.isCurrent())
        m_fileManager->openFile(url);
}

void MediaListing::cancelDownload(qint64 mediaId) {
    if (const std::shared_ptr<DownloadTask> task = m_transfers.value(mediaId))
        task->handle.cancel();
}

void MediaListing::showDownloads() {
    QUrl folder;
    try {
        folder = m_originals->directoryURL();
    } catch (...) {
        qCWarning(lcModel) << "Downloads folder not shown:" << describe(std::current_exception());
        return;
    }
    m_fileManager->openFolder(folder);
}

void MediaListing::cancelTransfers() {
    const auto transfers = std::exchange(m_transfers, {});
    for (const auto& task : transfers)
        task->handle.cancel();
    if (!m_downloading.isEmpty()) {
        m_received.clear();
        const QSet<qint64> ended = std::exchange(m_downloading, {});
        for (qint64 id : ended)
            downloadStateChanged(id);
        emit downloadingChanged();
    }
}

void MediaListing::clearItems() {
    setItems({});
    if (!m_cached.isEmpty()) {
        // No rows are left to change.
        m_cached.clear();
        emit cachedChanged();
    }
}

void MediaListing::shutdown() {
    m_pageAhead.reset();
    const auto transfers = m_transfers;
    for (const auto& task : transfers)
        task->handle.cancel();
    // Originals that landed and wait for their index get it now, while this object is whole.
    m_originals->flush();
}
