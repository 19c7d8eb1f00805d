/*
 * Spaces out index writes and parks coroutines until the write that covers their record.
 * Immediate, timed and flushed writes all go through write(), which resets the pending state,
 * saves, restarts the interval and then resumes the waiters.
 */
#include "store/IndexSaves.h"

#include <algorithm>
#include <utility>

IndexSaves::IndexSaves(std::function<void()> write) : m_write(std::move(write)) {
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { this->write(); });
}

IndexSaves::Wait IndexSaves::written(bool othersReceiving) {
    if (!othersReceiving || !m_last.isValid() || m_last.hasExpired(intervalMs)) {
        write();
        return Wait(*this, true);
    }
    m_pending = true;
    // Later records join the running timer instead of postponing it. With the last write 100 ms
    // ago, it fires in 150 ms.
    if (!m_timer.isActive())
        m_timer.start(int(std::max<qint64>(0, intervalMs - m_last.elapsed())));
    return Wait(*this, false);
}

void IndexSaves::flush() {
    if (m_pending || !m_waiting.empty())
        write();
}

void IndexSaves::write() {
    m_timer.stop();
    m_pending = false;
    m_write();
    m_last.start();
    // A resumed waiter may record and wait again; it lands in the list for the next write.
    const auto waiting = std::exchange(m_waiting, {});
    for (const auto waiter : waiting)
        waiter.resume();
}
