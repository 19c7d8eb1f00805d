#pragma once

#include <QList>
#include <functional>
#include <memory>

// QCoro has no cancellation of its own. A task's handle holds one of these; cancel() marks the
// task cancelled and runs the abort hooks of whatever it waits on (a client request aborts its
// reply), so the wait ends at once with the cancellation error.
class Cancellation {
public:
    void cancel();
    [[nodiscard]] bool isCancelled() const { return m_cancelled; }

    // Runs `hook` on cancel (at once when already cancelled). Returns an id for removeHook.
    int addHook(std::function<void()> hook);
    void removeHook(int id);

private:
    bool m_cancelled = false;
    int m_nextId = 1;
    QList<std::pair<int, std::function<void()>>> m_hooks;
};

using CancelToken = std::shared_ptr<Cancellation>;

[[nodiscard]] inline CancelToken makeCancelToken() {
    return std::make_shared<Cancellation>();
}
