// An original's life: asked of the store once, downloaded once however many callers wait.
#include "model/Originals.h"

#include "model/DownloadTask.h"
#include "model/Log.h"
#include "model/MediaListing.h"
#include "model/PhoneSession.h"
#include "model/TaskScope.h"
#include "platform/FileManager.h"
#include "protocol/Errors.h"
#include "protocol/PhoneClient.h"
#include "store/OriginalStore.h"

#include <QFileInfo>
#include <QPointer>

namespace {
// A download changes the folder a few times within milliseconds (its file, the index).
constexpr int folderSettleMs = 200;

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

Originals::Originals(PhoneSession& session, MediaListing& listing,
                     std::unique_ptr<OriginalStore> store, std::unique_ptr<FileManager> fileManager,
                     QObject* parent)
    : QObject(parent), m_session(session), m_listing(listing), m_store(std::move(store)),
      m_fileManager(std::move(fileManager)) {
    connect(&session, &PhoneSession::selectionEnding, this, &Originals::cancelTransfers);
    connect(&session, &PhoneSession::selectionStarted, this, [this] {
        if (std::exchange(m_savedShown, false))
            emit savedChanged();
    });
    // The rows show the state.
    connect(this, &Originals::changed, &listing, &MediaListing::itemChanged);
    // A new listing's views ask again.
    connect(&session, &PhoneSession::selectionStarted, this, [this] { m_shown.clear(); });
    connect(&listing, &QAbstractItemModel::modelReset, this, [this] { m_shown.clear(); });
    // A refresh that lists the same items changes no row: the marks are looked at again anyway.
    connect(&session, &PhoneSession::busyChanged, this, [this] {
        if (!m_session.busy())
            recheckSaved();
    });
    m_folderChanged.setSingleShot(true);
    m_folderChanged.setInterval(folderSettleMs);
    connect(&m_folderChanged, &QTimer::timeout, this, &Originals::recheckSaved);
    connect(&m_folderWatch, &QFileSystemWatcher::directoryChanged, &m_folderChanged,
            qOverload<>(&QTimer::start));
    watchFolder();
}

Originals::~Originals() {
    // The session's generation has moved on already: the downloads resumed here change nothing.
    shutdown();
}

std::optional<QUrl> Originals::savedFile(qint64 id) const {
    const std::optional<Media> media = m_listing.item(id);
    return media ? savedFile(*media) : std::nullopt;
}

std::optional<QUrl> Originals::savedFile(const Media& media) const {
    if (!m_session.client())
        return std::nullopt;
    std::optional<QUrl> file = m_store->existing(media, m_session.phoneIdentity());
    m_savedShown = m_savedShown || file;
    return file;
}

bool Originals::showsSaved(const Media& media) const {
    const bool saved = savedFile(media).has_value();
    m_shown.insert(media.id, saved);
    return saved;
}

void Originals::recheckSaved() {
    watchFolder();
    QList<qint64> changedIds;
    for (auto it = m_shown.begin(); it != m_shown.end();) {
        const std::optional<Media> media = m_listing.item(it.key());
        if (!media) {
            it = m_shown.erase(it);
            continue;
        }
        const bool saved = savedFile(*media).has_value();
        if (saved != it.value()) {
            it.value() = saved;
            changedIds.append(it.key());
        }
        ++it;
    }
    // Told once the look is over: the rows ask again as they hear it.
    for (const qint64 id : std::as_const(changedIds))
        emit changed(id);
    if (!changedIds.isEmpty())
        emit savedChanged();
}

void Originals::recheck(qint64 id) {
    const auto shown = m_shown.constFind(id);
    const std::optional<Media> media = m_listing.item(id);
    if (shown == m_shown.cend() || !media || savedFile(*media).has_value() == shown.value())
        return;
    m_shown.remove(id);
    emit changed(id);
    emit savedChanged();
}

void Originals::watchFolder() {
    const QString root = m_store->root();
    if (!m_folderWatch.directories().contains(root) && QFileInfo(root).isDir())
        m_folderWatch.addPath(root);
}

bool Originals::isDownloading(qint64 id) const {
    const std::shared_ptr<DownloadTask> task = m_transfers.value(id);
    return task && task->writing;
}

qint64 Originals::received(qint64 id) const {
    const std::shared_ptr<DownloadTask> task = m_transfers.value(id);
    return task && task->writing ? task->received : -1;
}

QSet<qint64> Originals::downloading() const {
    QSet<qint64> ids;
    for (auto it = m_transfers.cbegin(); it != m_transfers.cend(); ++it) {
        if (it.value()->writing)
            ids.insert(it.key());
    }
    return ids;
}

QCoro::Task<QUrl> Originals::localFile(Media media) {
    PhoneClient* client = m_session.client();
    if (!client)
        throw MediaFailure::invalidResponse();
    if (const std::shared_ptr<DownloadTask> running = m_transfers.value(media.id)) {
        // Whoever started it reports; this caller only waits.
        co_return co_await running->result.wait();
    }

    const TaskScope scope(*this, m_session.generation());
    const auto task = std::make_shared<DownloadTask>();
    m_transfers.insert(media.id, task);
    run(task, client, media);

    QUrl url;
    std::exception_ptr error;
    try {
        url = co_await task->result.wait();
    } catch (...) {
        error = std::current_exception();
    }
    if (!scope.ownerAlive())
        throw TaskCancelled();
    if (scope.isCurrent()) {
        // A press or a drag has no other way to say why nothing happens.
        if (error)
            m_session.report(error);
        if (m_transfers.value(media.id) == task) {
            m_transfers.remove(media.id);
            if (task->writing) {
                emit changed(media.id);
                emit downloadingChanged();
            }
        }
        // Ended before any byte: a mark shown may be of a file gone since.
        if (!task->writing)
            recheck(media.id);
        if (!error && task->writing) {
            m_savedShown = true;
            emit savedChanged();
            emit newlySaved(media);
        }
        // The first download makes the folder.
        watchFolder();
    }
    if (error)
        std::rethrow_exception(error);
    co_return url;
}

QCoro::Task<void> Originals::run(std::shared_ptr<DownloadTask> task, PhoneClient* client,
                                 Media media) {
    // The store answers with the saved file, or has `write` fill a new one and puts it in place;
    // nobody hears of a new file before the index holding it is saved.
    OriginalStore::Write write = [this, task, client, media](int file) {
        return writeOriginal(task, client, media, file);
    };
    QString identity = m_session.phoneIdentity();
    QUrl url;
    try {
        url = co_await m_store->fetch(media, std::move(identity), std::move(write));
    } catch (...) {
        // The store removes the temporary file as it goes.
        task->result.fail(std::current_exception());
        co_return;
    }
    task->result.succeed(url);
}

QCoro::Task<void> Originals::writeOriginal(std::shared_ptr<DownloadTask> task, PhoneClient* client,
                                           Media media, int file) {
    // Only the owner's life counts: a download of an earlier selection still lands in the folder.
    const TaskScope scope(*this, m_session.generation(), task->handle.token());
    const qint64 id = media.id;
    if (m_transfers.value(id) == task) {
        task->writing = true;
        emit changed(id);
        emit downloadingChanged();
    }
    const QPointer<Originals> self(this);
    auto progress = [self, task, id](qint64 written) {
        if (self)
            self->setReceived(task, id, written);
    };
    co_await client->download(media, file, scope.token(), std::move(progress));
    if (scope.isCancelled() || !scope.ownerAlive())
        throw TaskCancelled();
    emit written(id);
}

void Originals::setReceived(const std::shared_ptr<DownloadTask>& task, qint64 id, qint64 bytes) {
    // Only the download the listing still runs for the item shows.
    if (m_transfers.value(id) != task || task->received == bytes)
        return;
    task->received = bytes;
    emit changed(id);
}

void Originals::prepare(const Media& media) {
    ignoreOutcome(localFile(media));
}

void Originals::reveal(const Media& media) {
    runReveal(media, false);
}

void Originals::open(const Media& media) {
    runReveal(media, true);
}

QCoro::Task<void> Originals::runReveal(Media media, bool open) {
    const TaskScope scope(*this, m_session.generation());
    QUrl url;
    try {
        url = co_await localFile(media);
    } catch (...) {
        qCDebug(lcModel) << "Nothing to reveal or open:" << describe(std::current_exception());
        co_return;
    }
    // A file is revealed where it lies whatever is selected by now; opened only for the phone
    // it was asked of.
    if (open && scope.isCurrent())
        m_fileManager->openFile(url);
    else if (!open && scope.ownerAlive())
        m_fileManager->revealFile(url);
}

void Originals::showDownloads() {
    QUrl folder;
    try {
        folder = m_store->directoryURL();
    } catch (...) {
        qCWarning(lcModel) << "Downloads folder not shown:" << describe(std::current_exception());
        return;
    }
    m_fileManager->openFolder(folder);
}

void Originals::cancelDownload(qint64 id) {
    if (const std::shared_ptr<DownloadTask> task = m_transfers.value(id))
        task->handle.cancel();
}

void Originals::cancelTransfers() {
    const auto transfers = std::exchange(m_transfers, {});
    bool shown = false;
    for (auto it = transfers.cbegin(); it != transfers.cend(); ++it) {
        it.value()->handle.cancel();
        if (it.value()->writing) {
            shown = true;
            emit changed(it.key());
        }
    }
    if (shown)
        emit downloadingChanged();
}

void Originals::shutdown() {
    const auto transfers = m_transfers;
    for (const auto& task : transfers)
        task->handle.cancel();
    // Originals that landed and wait for their index get it now, while this object is whole.
    m_store->flush();
}
