#pragma once

#include "protocol/Media.h"
#include "store/IndexSaves.h"
#include "store/OriginalSave.h"
#include "store/SafeFileName.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUrl>
#include <future>
#include <memory>
#include <optional>

// The folder that fetched originals are saved into, with an index file that remembers across runs
// which item of which phone lies under which name. Used from the main thread only. One original's
// way in, from its temporary file to its record, is an OriginalSave (beginSave); the store itself
// moves or deletes no file but the leftovers of killed runs.
class OriginalStore {
public:
    struct Entry {
        QString fileName;
        qint64 size = 0;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // Downloads/Orrila of the current user.
    OriginalStore();
    // Any folder (tests, other platforms). Removes the unlocked temporary files a killed run left
    // (Leftovers.h) and starts reading the index (IndexFile::read) off this thread; never creates
    // the folder.
    explicit OriginalStore(const QString& root);
    ~OriginalStore();
    OriginalStore(const OriginalStore&) = delete;
    OriginalStore& operator=(const OriginalStore&) = delete;

    [[nodiscard]] QString root() const { return m_root; }
    [[nodiscard]] static QString indexName();

    // Makes sure the folder exists (created 0777 less the umask) and returns it as a file URL.
    // Throws FileError.
    QUrl directoryURL();
    // The saved original of this item under this phone identity, if the index knows it and the
    // file is still intact.
    [[nodiscard]] std::optional<QUrl> existing(const Media& media, const QString& identity) const;
    // The item's name as reserve numbers it: SafeFileName::candidate(nameParts(media), n), n = 1...
    [[nodiscard]] static SafeFileName::Parts nameParts(const Media& media);
    // One original of this phone identity on its way in: a free name reserved for it (as by
    // reserve) and its locked temporary file beside that name, in the folder made if missing.
    // Throws FileError.
    [[nodiscard]] OriginalSave beginSave(const Media& media, const QString& identity);
    // Writes an index save that is held back for the interval now, and resumes the commits that
    // wait for it (the application quits).
    void flush();

    // A new free file URL in the folder for this item, taken until release. Throws FileError.
    QUrl reserve(const Media& media);
    // Records that the item's original now lies at `url` and saves the index. Never fails.
    void remember(const Media& media, const QString& identity, const QUrl& url);
    // The same in two steps, so that many records can share one save.
    void record(const Media& media, const QString& identity, const QUrl& url);
    void save();
    void release(const QUrl& url);

    // The index key: SHA-256 (lower-case hex) of the compact JSON array of the five key texts.
    [[nodiscard]] static QString key(const Media& media, const QString& identity);

private:
    friend class OriginalSave;

    // The index, once its reading (started by the constructor) is over.
    QHash<QString, Entry>& entries() const;

    QString m_root;
    mutable std::future<QHash<QString, Entry>> m_loading;
    mutable QHash<QString, Entry> m_entries;
    QSet<QUrl> m_reserved;
    // Saves begun and not yet committed or given up: the downloads still receiving.
    int m_receiving = 0;
    IndexSaves m_saves{[this] { save(); }};
    // Expires with the store, for the saves that outlive it.
    std::shared_ptr<void> m_alive = std::make_shared<int>();
};
