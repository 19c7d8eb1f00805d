#pragma once

#include "protocol/Media.h"

#include <QCoro/QCoroTask>
#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <optional>

class DownloadTask;
class FileManager;
class MediaListing;
class OriginalStore;
class PhoneClient;
class PhoneSession;

// The listed items' originals in Downloads/Orrila. Each item is saved, downloading (with the bytes
// received so far) or neither. What is saved only the store knows: this object asks it, and keeps
// only the downloads it runs, one per item however many callers wait. It reveals and opens
// originals and shows the folder through the file manager. Its downloads live in the session's
// generation: a new selection cancels them.
class Originals : public QObject {
    Q_OBJECT
    Q_PROPERTY(int downloadingCount READ downloadingCount NOTIFY downloadingChanged)

public:
    Originals(PhoneSession& session, MediaListing& listing, std::unique_ptr<OriginalStore> store,
              std::unique_ptr<FileManager> fileManager, QObject* parent = nullptr);
    ~Originals() override;

    // The saved original of the listed item with this id, as the store knows it.
    [[nodiscard]] std::optional<QUrl> savedFile(qint64 id) const;
    [[nodiscard]] std::optional<QUrl> savedFile(const Media& media) const;
    [[nodiscard]] bool isSaved(qint64 id) const { return savedFile(id).has_value(); }
    // Whether a view shows the item as saved: the store's answer, as savedFile gives it. The
    // answer is remembered, so that a change on disk tells just the rows it changes.
    [[nodiscard]] bool showsSaved(const Media& media) const;
    // Asks the store again for every item a view showed and tells the rows whose answer changed:
    // the folder changed (it is watched), a listing was served (a refresh), the window came back.
    Q_INVOKABLE void recheckSaved();
    [[nodiscard]] bool isDownloading(qint64 id) const;
    // Bytes of a running download written so far, -1 when none were reported yet.
    [[nodiscard]] qint64 received(qint64 id) const;
    [[nodiscard]] QSet<qint64> downloading() const;
    [[nodiscard]] int downloadingCount() const { return int(downloading().size()); }

    // The original on disk, fetched once however many callers wait: one call into the store,
    // which answers with the file. Throws on failure.
    QCoro::Task<QUrl> localFile(Media media);
    Q_INVOKABLE void prepare(const Media& media);
    Q_INVOKABLE void reveal(const Media& media);
    // Opens the original with the desktop's default application, fetching it first if need be.
    Q_INVOKABLE void open(const Media& media);
    Q_INVOKABLE void showDownloads();
    // Stops the item's running download: its partial file goes, a finished file stays.
    void cancelDownload(qint64 id);
    // Cancels every download (the application quits) and writes what waits for the index.
    void shutdown();

signals:
    void downloadingChanged();
    // The item's state changed: saved, downloading, or the bytes received.
    void changed(qint64 id);
    // What the views show as saved changed: a download of the current selection saved its file,
    // or the saved files shown went with the last selection.
    void savedChanged();
    // A download's bytes are all written: its file is put in place before anything else runs,
    // though its callers wait for the index.
    void written(qint64 id);
    // A download of the current selection saved a new file, its index saved too.
    void newlySaved(const Media& media);

private:
    friend class BrowserModelTestAccess;

    QCoro::Task<void> run(std::shared_ptr<DownloadTask> task, PhoneClient* client, Media media);
    QCoro::Task<void> writeOriginal(std::shared_ptr<DownloadTask> task, PhoneClient* client,
                                    Media media, int file);
    QCoro::Task<void> runReveal(Media media, bool open);
    void setReceived(const std::shared_ptr<DownloadTask>& task, qint64 id, qint64 bytes);
    // One item's shown answer against the store's, told to its rows if it changed.
    void recheck(qint64 id);
    // The folder is watched whenever it exists; one deleted or moved away is watched again once
    // it is back.
    void watchFolder();
    // A new selection: the downloads of the last one end, and nothing of them shows.
    void cancelTransfers();

    PhoneSession& m_session;
    MediaListing& m_listing;
    std::unique_ptr<OriginalStore> m_store;
    std::unique_ptr<FileManager> m_fileManager;
    QHash<qint64, std::shared_ptr<DownloadTask>> m_transfers;
    // Whether the views were told of a saved file in this selection (not which: the store knows).
    mutable bool m_savedShown = false;
    // What the views were told is saved, by id: only for the items they asked of.
    mutable QHash<qint64, bool> m_shown;
    QFileSystemWatcher m_folderWatch;
    // Gathers a burst of the folder's changes (a download, the index saved) into one look.
    QTimer m_folderChanged;
};
