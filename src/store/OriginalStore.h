#pragma once

#include "protocol/Media.h"
#include "store/SafeFileName.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUrl>
#include <future>
#include <optional>

// The folder that fetched originals are saved into, with an index file that remembers across runs
// which item of which phone lies under which name. Used from the main thread only; it never moves
// or deletes files itself.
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
    // The index, once its reading (started by the constructor) is over.
    QHash<QString, Entry>& entries() const;

    QString m_root;
    mutable std::future<QHash<QString, Entry>> m_loading;
    mutable QHash<QString, Entry> m_entries;
    QSet<QUrl> m_reserved;
};
