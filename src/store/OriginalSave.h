#pragma once

#include "protocol/Media.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <memory>

class OriginalStore;
class PartFile;

// One original on its way into the store (OriginalStore::fetch), from its reserved name to its
// record in the index. It owns the locked temporary file the download is written into; commit()
// puts the file in place and records it; destroyed before that, it removes the file. Either way
// it frees the name. It may outlive its store, which it then leaves alone. Main thread only.
class OriginalSave {
public:
    OriginalSave(OriginalSave&& other) noexcept;
    OriginalSave& operator=(OriginalSave&&) = delete;
    ~OriginalSave();

    // The temporary file, open for writing at its start.
    [[nodiscard]] int file() const;
    // The file URL the original will have.
    [[nodiscard]] QUrl destination() const { return m_destination; }

    // Gives the file the mode of any download (0666 less the umask), renames it to the
    // destination without replacing anything, and records it in the index. The task ends, with
    // the final URL, once the index holding it is saved (grouped with the others that land
    // meanwhile). Throws FileError (nothing is recorded then, and the temporary file is removed
    // with this object). Called at most once.
    QCoro::Task<QUrl> commit();

private:
    friend class OriginalStore;
    OriginalSave(OriginalStore& store, std::weak_ptr<void> storeAlive, Media media,
                 QString identity, QUrl destination, std::unique_ptr<PartFile> file);
    // Ends this save's claim on the store: the name and the count of saves still receiving.
    void leaveStore();

    OriginalStore* m_store;
    std::weak_ptr<void> m_storeAlive;
    Media m_media;
    QString m_identity;
    QUrl m_destination;
    std::unique_ptr<PartFile> m_file;
    bool m_inStore = true;
};
