#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <coroutine>
#include <functional>
#include <vector>

// When the index file is written. A batch lands originals many times a second; writing the whole
// index (flushed to disk) for each would cost more than a small original's download. So what was
// recorded is written at once when the index was not written for an interval or nothing else is
// still receiving, and otherwise once at the interval's end for all that landed meanwhile. Main
// thread only.
class IndexSaves {
public:
    static constexpr int intervalMs = 250;

    // `write` writes the whole index as it is now.
    explicit IndexSaves(std::function<void()> write);
    IndexSaves(const IndexSaves&) = delete;
    IndexSaves& operator=(const IndexSaves&) = delete;

    class Wait {
    public:
        Wait(IndexSaves& saves, bool written) : m_saves(saves), m_written(written) {}
        [[nodiscard]] bool await_ready() const noexcept { return m_written; }
        void await_suspend(std::coroutine_handle<> waiter) { m_saves.m_waiting.push_back(waiter); }
        void await_resume() const noexcept {}

    private:
        IndexSaves& m_saves;
        bool m_written;
    };
    // co_await saves.written(othersReceiving): done once the index holding what was just recorded
    // is written.
    [[nodiscard]] Wait written(bool othersReceiving);
    // Writes now what waits for the interval's end, and resumes its waiters.
    void flush();

private:
    void write();

    std::function<void()> m_write;
    QTimer m_timer;
    QElapsedTimer m_last;
    bool m_pending = false;
    std::vector<std::coroutine_handle<>> m_waiting;
};
