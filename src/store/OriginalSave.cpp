#include "store/OriginalSave.h"

#include "protocol/Errors.h"
#include "store/FileMove.h"
#include "store/OriginalStore.h"
#include "store/PartFile.h"

OriginalSave::OriginalSave(OriginalStore& store, std::weak_ptr<void> storeAlive, Media media,
                           QString identity, QUrl destination, std::unique_ptr<PartFile> file)
    : m_store(&store), m_storeAlive(std::move(storeAlive)), m_media(std::move(media)),
      m_identity(std::move(identity)), m_destination(std::move(destination)),
      m_file(std::move(file)) {}

OriginalSave::OriginalSave(OriginalSave&& other) noexcept
    : m_store(other.m_store), m_storeAlive(std::move(other.m_storeAlive)),
      m_media(std::move(other.m_media)), m_identity(std::move(other.m_identity)),
      m_destination(std::move(other.m_destination)), m_file(std::move(other.m_file)),
      m_inStore(std::exchange(other.m_inStore, false)) {}

OriginalSave::~OriginalSave() {
    leaveStore();
    // m_file removes a temporary file that never went into place.
}

int OriginalSave::file() const {
    return m_file ? m_file->descriptor() : -1;
}

void OriginalSave::leaveStore() {
    if (!std::exchange(m_inStore, false) || m_storeAlive.expired())
        return;
    m_store->release(m_destination);
    --m_store->m_receiving;
}

QCoro::Task<QUrl> OriginalSave::commit() {
    if (!m_file || m_storeAlive.expired())
        throw TransportError::cancelled();
    moveWithoutReplacing(m_file->path(), m_destination.toLocalFile());
    m_file->release();
    m_file.reset();
    // The name is taken by the file itself from now on.
    leaveStore();
    const QUrl url = m_destination;
    OriginalStore& store = *m_store;
    store.record(m_media, m_identity, url);
    // The store may go while this waits; it writes the index and resumes this first.
    co_await store.m_saves.written(store.m_receiving > 0);
    co_return url;
}
