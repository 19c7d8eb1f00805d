/*
 * Writes queued chunks to a descriptor on its own thread. The caller's side copies bytes into the
 * queue under the lock; the thread takes one chunk at a time and writes it with the lock released.
 * A refused chunk leaves a flag that makes the thread call back once enough is written. The thread
 * ends when told to stop, after a failed write, or once finishing was asked for and the queue is
 * empty.
 */
#include "protocol/transport/FileWriter.h"

#include <cerrno>
#include <cstring>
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
    // The thread may be asleep with an empty queue; the join then lasts as long as the write in
    // hand.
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
        // Refusal and flag share one lock, so the writer cannot free room unnoticed between them.
        // With 8,380,000 bytes queued, 16,384 more would pass the bound of 8,388,608 and are
        // refused.
        if (m_queued != 0 && m_queued + qint64(length) > maxQueuedBytes) {
            m_wantsRoom = true;
            return false;
        }
        Chunk chunk;
        // Only the last spare buffer is tried; if it is too small it stays and a new one is made.
        if (!m_spare.empty() && m_spare.back().capacity >= length) {
            chunk = std::move(m_spare.back());
            m_spare.pop_back();
        } else {
            chunk.data.reset(new char[length]);
            chunk.capacity = length;
        }
        std::memcpy(chunk.data.get(), data, length);
        chunk.size = length;
        m_queue.push_back(std::move(chunk));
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
        // Tested before the queue, so stopping wins over chunks still waiting.
        if (m_stopping)
            return;
        if (m_queue.empty()) {
            // Finishing, and everything handed over is written.
            m_drained = true;
            guard.unlock();
            m_wake();
            return;
        }
        Chunk chunk = std::move(m_queue.front());
        m_queue.pop_front();
        guard.unlock();
        // A short write (the disk filling up) is retried, so the next one reports why.
        std::optional<QString> failed;
        for (size_t done = 0; done < chunk.size;) {
            const ssize_t step = ::write(m_fd, chunk.data.get() + done, chunk.size - done);
            if (step < 0 && errno == EINTR)
                continue;
            if (step <= 0) {
                // A write that returns 0 sets no errno, so it is reported as a full disk.
                failed = qt_error_string(step < 0 ? errno : ENOSPC);
                break;
            }
            done += size_t(step);
            m_written += step;
        }
        guard.lock();
        // Subtracted only after the write, so the chunk in hand still counts against the bound.
        m_queued -= qint64(chunk.size);
        m_spare.push_back(std::move(chunk));
        if (failed) {
            m_error = std::move(failed);
            m_queue.clear();
            m_queued = 0;
            // Set on failure too, or a download waiting for its file to be complete would never be
            // collected.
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
