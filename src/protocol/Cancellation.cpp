/*
 * Runs the registered hooks once, at the first cancel; a hook added afterwards runs inside
 * addHook.
 */
#include "protocol/Cancellation.h"

void Cancellation::cancel() {
    if (m_cancelled)
        return;
    // Set before the hooks run, so a hook calling cancel() returns at once.
    m_cancelled = true;
    // A hook may add or remove hooks; run a snapshot.
    const auto hooks = std::exchange(m_hooks, {});
    for (const auto& [id, hook] : hooks)
        hook();
}

int Cancellation::addHook(std::function<void()> hook) {
    if (m_cancelled) {
        hook();
        return 0;
    }
    const int id = m_nextId++;
    m_hooks.append({id, std::move(hook)});
    return id;
}

void Cancellation::removeHook(int id) {
    m_hooks.removeIf([id](const auto& entry) { return entry.first == id; });
}
