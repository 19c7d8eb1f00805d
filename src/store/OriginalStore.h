#pragma once

#include "protocol/Media.h"
#include "store/IndexSaves.h"
#include "store/OriginalSave.h"
#include "store/SafeFileName.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <future>
#include <memory>
#include <optional>

// The folder that fetched originals are saved into, with an index file that remembers across runs
// which item of which phone lies under which name: the one knowledge of what is saved. An original
// comes in through one call, fetch(); the rest only asks. Used from the main thread only. A fetch's
// file is moved or removed by the OriginalSave it holds; the store itself removes only the
// leftovers of killed runs. The two calls the model makes are virtual, so tests can watch them.
class OriginalStore {
public:
    // Writes an original into `file` (open for writing at its start) and ends once all of it is
    // written; throws to give up.
    using Write = std::function<QCoro::Task<void>(int file)>;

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
    virtual ~OriginalStore();
    OriginalStore(const OriginalStore&) = delete;
    OriginalStore& operator=(const OriginalStore&) = delete;

    [[nodiscard]] QString root() const { return m_root; }
    [[nodiscard]] static QString indexName();

    // Makes sure the folder exists (created private, 0700; missing parents 0777 less the umask)
    // and returns it as a file URL.
    // Throws FileError.
    QUrl directoryURL();
    // The saved original of this item under this phone identity, if the index knows it and the
    // file is still intact.
    [[nodiscard]] virtual std::optional<QUrl> existing(const Media& media,
                                                       const QString& identity) const;
    // The item's original in the folder, as a file URL: the saved one (as by existing), else a
    // new one. For a new one the store reserves a free name, makes the folder if missing and a
    // locked temporary file beside the name, hands that file to `write`, then puts the file under
    // the name and records it; the task ends once the index holding it is saved (grouped with the
    // others that land meanwhile). Throws FileError or what `write` threw; the temporary file is
    // gone then and nothing is recorded. The store may go while `write` runs: the task then ends
    // cancelled, with the temporary file removed.
    [[nodiscard]] virtual QCoro::Task<QUrl> fetch(Media media, QString identity, Write write);
    // The item's name as its reservation numbers it: SafeFileName::candidate(nameParts(media), n),
    // n = 1...
    [[nodiscard]] static SafeFileName::Parts nameParts(const Media& media);
    // Writes an index save that is held back for the interval now, and resumes the fetches that
    // wait for it (the application quits).
    void flush();

    // The index key: SHA-256 (lower-case hex) of the compact JSON array of the five key texts.
    [[nodiscard]] static QString key(const Media& media, const QString& identity);

private:
    friend class OriginalSave;
    // Steps of fetch(), one at a time, for the store's own tests.
    friend class OriginalStoreSteps;

    // One original of this phone identity on its way in: a free name reserved for it (as by
    // reserve) and its locked temporary file beside that name, in the folder made if missing.
    // Throws FileError.
    [[nodiscard]] OriginalSave beginSave(const Media& media, const QString& identity);
    // A new free file URL in the folder for this item, taken until release. Throws FileError.
    QUrl reserve(const Media& media);
    void release(const QUrl& url);
    // Records that the item's original now lies at `url`; writeIndex() saves what was recorded.
    // Neither fails.
    void record(const Media& media, const QString& identity, const QUrl& url);
    void writeIndex();

    // The index, once its reading (started by the constructor) is over.
    QHash<QString, Entry>& entries() const;

    QString m_root;
    mutable std::future<QHash<QString, Entry>> m_loading;
    mutable QHash<QString, Entry> m_entries;
    QSet<QUrl> m_reserved;
    // Saves begun and not yet committed or given up: the downloads still receiving.
    int m_receiving = 0;
    IndexSaves m_saves{[this] { writeIndex(); }};
    // Expires with the store, for the saves that outlive it.
    std::shared_ptr<void> m_alive = std::make_shared<int>();
};
