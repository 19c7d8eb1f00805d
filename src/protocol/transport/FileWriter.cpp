#include "protocol/transport/FileWriter.h"

#include <cerrno>
#include <unistd.h>

FileWriter::FileWriter(int fd, std::function<void()> wake) : m_fd(fd), m_wake(std::move(wake)) {
    m_thread = std::thread([this] { run(); });
}

FileWriter::~FileWriter() {
    {
        const std::lock_guard guard(m_lock);
        m_stopping = true;
        m_queue.clear();
    }
    m_ready.notify_one();
    m_thread.join();
}

bool FileWriter::hasRoom(size_t length) const {
    const std::lock_guard guard(m_lock);
    // One hand-over larger than the bound still goes when nothing waits.
    return m_queued == 0 || m_queued + qint64(length) <= maxQueuedBytes;
}

bool FileWriter::offer(const char* data, size_t length) {
    {
        const std::lock_guard guard(m_lock);
        if (m_queued != 0 && m_queued + qint64(length) > maxQueuedBytes) {
            m_wantsRoom = true;
            return false;
        }
        m_queue.emplace_back(data, qsizetype(length));
        m_queued += qint64(length);
    }
    m_ready.notify_one();
    return true;
}

void FileWriter::finishWriting() {
    {
        const std::lock_guard guard(m_lock);
        m_finishing = true;
    }
    m_ready.notify_one();
}

bool FileWriter::drained() const {
    const std::lock_guard guard(m_lock);
    return m_drained;
}

std::optional<QString> FileWriter::error() const {
    const std::lock_guard guard(m_lock);
    return m_error;
}

void FileWriter::run() {
    std::unique_lock guard(m_lock);
    for (;;) {
        m_ready.wait(guard, [&] { return m_stopping || !m_queue.empty() || m_finishing; });
        if (m_stopping)
            return;
        if (m_queue.empty()) {
            // Finishing, and everything handed over is written.
            m_drained = true;
            guard.unlock();
            m_wake();
            return;
        }
        const QByteArray chunk = std::move(m_queue.front());
        m_queue.pop_front();
        guard.unlock();
        // A short write (the disk filling up) is retried, so the next one reports why.
        std::optional<QString> failed;
        for (qsizetype done = 0; done < chunk.size();) {
            const ssize_t step =
                ::write(m_fd, chunk.constData() + done, size_t(chunk.size() - done));
            if (step < 0 && errno == EINTR)
                continue;
            if (step <= 0) {
                failed = qt_error_string(step < 0 ? errno : ENOSPC);
                break;
            }
            done += step;
            m_written += step;
        }
        guard.lock();
        m_queued -= chunk.size();
        if (failed) {
            m_error = std::move(failed);
            m_queue.clear();
            m_queued = 0;
            m_drained = true;
            guard.unlock();
            // The worker stops the transfer at its next look.
            m_wake();
            return;
        }
        // Woken once half the bound is free, so a paused transfer resumes with room to run.
        if (m_wantsRoom && m_queued <= maxQueuedBytes / 2) {
            m_wantsRoom = false;
            guard.unlock();
            m_wake();
            guard.lock();
        }
    }
}
