#pragma once

// A download's file, written on a thread of its own, so that receiving (TLS on the worker) and
// writing (the copy into the page cache) overlap instead of taking turns. The worker hands over
// what curl received; at most maxQueuedBytes wait at once, and past that the worker pauses the
// transfer until the writer has room again, so a slow disk slows only its own download and never
// holds the worker (and with it every other request) in a write.

#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class FileWriter {
public:
    static constexpr qint64 maxQueuedBytes = 8 * 1024 * 1024;

    // Writes to `fd`, which the caller keeps open until this is destroyed. `wake` is called on
    // the writer's thread when room comes free after a refused hand-over, and when everything
    // handed over is written after finishWriting().
    FileWriter(int fd, std::function<void()> wake);
    // Drops what waits, ends the write under way and joins the thread.
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Worker: queues a copy of the bytes; false, with nothing taken, when there is no room now.
    [[nodiscard]] bool offer(const char* data, size_t length);
    // Worker: whether offer() would take `length` bytes now.
    [[nodiscard]] bool hasRoom(size_t length) const;
    // Worker: nothing more comes; wake is called once the rest is written (or writing failed).
    void finishWriting();
    [[nodiscard]] bool drained() const;
    // The system's text for a write that failed; nothing more is written after it.
    [[nodiscard]] std::optional<QString> error() const;
    // Bytes in the file so far.
    [[nodiscard]] qint64 written() const { return m_written.load(); }

private:
    // Bytes handed over. Buffers are kept for the next hand-overs once written, since fresh ones
    // of this size would be mapped and faulted in page by page each time.
    struct Chunk {
        std::unique_ptr<char[]> data;
        size_t capacity = 0;
        size_t size = 0;
    };

    void run();

    const int m_fd;
    const std::function<void()> m_wake;
    mutable std::mutex m_lock;
    std::condition_variable m_ready;
    // Under m_lock.
    std::deque<Chunk> m_queue;
    std::vector<Chunk> m_spare;
    qint64 m_queued = 0;
    bool m_stopping = false;
    bool m_finishing = false;
    bool m_drained = false;
    bool m_wantsRoom = false;
    std::optional<QString> m_error;
    std::atomic<qint64> m_written{0};
    std::thread m_thread;
};
