// Originals: one download per item however many callers wait, drag status, reveal.
#include "model/BrowserModel.h"

#include "model/DownloadTask.h"
#include "model/FileMove.h"
#include "platform/FileManager.h"
#include "protocol/Errors.h"
#include "protocol/PhoneClient.h"
#include "store/OriginalStore.h"

#include <QFile>

namespace {
QCoro::Task<void> ignoreOutcome(QCoro::Task<QUrl> task) {
    try {
        co_await task;
    } catch (...) {
        // The caller that started the download has already reported what matters.
    }
}
} // namespace

QCoro::Task<QUrl> BrowserModel::localFile(Media media) {
    if (!m_client)
        throw MediaFailure::invalidResponse();
    const QString identity = phoneIdentity();

    if (const auto existing = m_originals->existing(media, identity)) {
        if (m_cached.value(media.id) != *existing) {
            m_cached.insert(media.id, *existing);
            emit cachedChanged();
        }
        co_return *existing;
    }

    if (const std::shared_ptr<DownloadTask> running = m_transfers.value(media.id)) {
        // Whoever started it records and reports; this caller only waits.
        co_return co_await running->result.wait();
    }

    QUrl destination;
    try {
        destination = m_originals->reserve(media);
    } catch (...) {
        // A press or a drag has no other way to say why nothing happens.
        report(std::current_exception());
        throw;
    }
    const TaskScope scope(*this, m_selection);
    const auto task = std::make_shared<DownloadTask>();
    m_transfers.insert(media.id, task);
    m_downloading.insert(media.id);
    emit downloadingChanged();
    runDownload(task, m_client, media, destination);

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
        // The file is on disk whatever happened meanwhile, so the index always learns of it.
        m_originals->remember(media, identity, url);
        if (scope.isCurrent() && m_cached.value(media.id) != url) {
            m_cached.insert(media.id, url);
            emit cachedChanged();
        }
    } else if (scope.isCurrent()) {
        report(error);
    }

    m_originals->release(destination);
    if (scope.isCurrent() && m_transfers.value(media.id) == task) {
        m_transfers.remove(media.id);
        m_downloading.remove(media.id);
        emit downloadingChanged();
    }
    if (error)
        std::rethrow_exception(error);
    co_return url;
}

QCoro::Task<void> BrowserModel::runDownload(std::shared_ptr<DownloadTask> task, PhoneClient* client,
                                            Media media, QUrl destination) {
    // Only the owner's life counts: a download of an earlier selection still lands in the folder.
    const TaskScope scope(*this, m_selection, task->handle.token());
    QString temporary;
    try {
        // The temporary file lands in the destination's folder, so moving it is a rename.
        const QString folder = m_originals->directoryURL().toLocalFile();
        temporary = co_await client->download(media, folder, scope.token());
        if (scope.isCancelled() || !scope.ownerAlive())
            throw TaskCancelled();
        moveWithoutReplacing(temporary, destination.toLocalFile());
    } catch (...) {
        if (!temporary.isEmpty())
            QFile::remove(temporary);
        task->result.fail(std::current_exception());
        co_return;
    }
    if (m_originalMoved)
        m_originalMoved(media.id);
    task->result.succeed(destination);
}

void BrowserModel::prepare(const Media& media) {
    ignoreOutcome(localFile(media));
}

void BrowserModel::reveal(const Media& media) {
    runReveal(media);
}

QCoro::Task<void> BrowserModel::runReveal(Media media) {
    const TaskScope scope(*this, m_selection);
    QUrl url;
    try {
        url = co_await localFile(media);
    } catch (...) {
        co_return;
    }
    if (scope.ownerAlive())
        m_fileManager->revealFile(url);
}

void BrowserModel::showDownloads() {
    QUrl folder;
    try {
        folder = m_originals->directoryURL();
    } catch (...) {
        return;
    }
    m_fileManager->openFolder(folder);
}

void BrowserModel::setDragStatus(BrowserModel::DragStatus status) {
    switch (status) {
    case DragStatus::preparing:
        setDragMessageText(QStringLiteral("Downloading original. Keep holding to drag."));
        break;
    case DragStatus::ready:
        setDragMessageText(QStringLiteral("Original ready. Drag again to share."));
        break;
    case DragStatus::idle:
        setDragMessageText({});
        break;
    }
}
