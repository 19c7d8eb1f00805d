/*
 * Hands out a fixed number of places to coroutines and queues the rest. await_ready() takes a free
 * place or refuses a cancelled request, await_suspend() queues the waiter, and await_resume()
 * turns its outcome into a Permit or an exception. A waiter leaves the queue and gets its flag
 * before it is resumed, since the resumed code runs inside that call and may use the gate again.
 */
#include "protocol/RequestGate.h"

#include "protocol/Errors.h"

#include <algorithm>

void RequestGate::State::release() {
    if (queue.empty()) {
        --inUse;
        return;
    }
    // The place passes straight to the next waiter, so inUse stays as it is.
    const std::shared_ptr<Waiter> next = queue.front();
    queue.pop_front();
    next->granted = true;
    next->handle.resume();
}

RequestGate::Permit& RequestGate::Permit::operator=(Permit&& other) noexcept {
    if (this != &other) {
        release();
        m_state = std::exchange(other.m_state, {});
    }
    return *this;
}

void RequestGate::Permit::release() {
    // Emptied first, so a second release does nothing; once the state is gone there is nothing to
    // give back.
    if (const auto state = std::exchange(m_state, {}).lock())
        state->release();
}

RequestGate::Acquire::~Acquire() {
    if (m_cancel && m_hook)
        m_cancel->removeHook(m_hook);
}

bool RequestGate::Acquire::await_ready() {
    if (m_cancel && m_cancel->isCancelled()) {
        m_waiter->refused = true;
        return true;
    }
    // The queue must be empty too, so a newcomer cannot overtake those waiting.
    if (m_state->queue.empty() && m_state->inUse < m_state->capacity) {
        ++m_state->inUse;
        m_waiter->granted = true;
        return true;
    }
    return false;
}

void RequestGate::Acquire::await_suspend(std::coroutine_handle<> handle) {
    m_waiter->handle = handle;
    m_state->queue.push_back(m_waiter);
    if (!m_cancel)
        return;
    // Weak, so a hook held by the token keeps neither the state nor the waiter alive.
    std::weak_ptr<State> weakState = m_state;
    std::weak_ptr<Waiter> weakWaiter = m_waiter;
    m_hook = m_cancel->addHook([weakState, weakWaiter] {
        const auto state = weakState.lock();
        const auto waiter = weakWaiter.lock();
        if (!state || !waiter || waiter->granted || waiter->refused)
            return;
        const auto it = std::find(state->queue.begin(), state->queue.end(), waiter);
        if (it == state->queue.end())
            return;
        state->queue.erase(it);
        waiter->refused = true;
        waiter->handle.resume();
    });
}

RequestGate::Permit RequestGate::Acquire::await_resume() {
    if (m_cancel && m_hook) {
        m_cancel->removeHook(m_hook);
        m_hook = 0;
    }
    if (m_waiter->refused || !m_waiter->granted)
        throw TransportError::cancelled();
    // Granted, but cancelled before it could run: give the place on at once.
    Permit permit(m_state);
    // Throwing destroys the permit, which passes the place to the next waiter.
    if (m_cancel && m_cancel->isCancelled())
        throw TransportError::cancelled();
    return permit;
}

RequestGate::RequestGate(int capacity) : m_state(std::make_shared<State>()) {
    m_state->capacity = capacity;
}

RequestGate::~RequestGate() {
    cancelAll();
}

void RequestGate::cancelAll() {
    // The queue is looked at afresh each round, as a resumed coroutine may change it.
    while (!m_state->queue.empty()) {
        const std::shared_ptr<Waiter> waiter = m_state->queue.front();
        m_state->queue.pop_front();
        waiter->refused = true;
        waiter->handle.resume();
    }
}
