#pragma once

#include "protocol/Cancellation.h"

#include <coroutine>
#include <deque>
#include <memory>

// Lets at most `capacity` requests onto the wire at once; the rest wait in order of arrival.
// Qt's own pool would allow 6 connections per host, more than the phone is meant to carry.
//
// Waiters resume directly from release(), cancel() or cancelAll(), like a reply's finished signal
// resumes its awaiter. A cancelled or refused waiter fails with TransportError::cancelled().
class RequestGate {
    struct Waiter {
        std::coroutine_handle<> handle;
        bool granted = false;
        bool refused = false;
    };
    struct State {
        int capacity = 0;
        int inUse = 0;
        std::deque<std::shared_ptr<Waiter>> queue;
        void release();
    };

public:
    // One place on the wire; gives it back (to the next waiter) when destroyed.
    class Permit {
    public:
        Permit() = default;
        explicit Permit(std::weak_ptr<State> state) : m_state(std::move(state)) {}
        Permit(Permit&& other) noexcept : m_state(std::exchange(other.m_state, {})) {}
        Permit& operator=(Permit&& other) noexcept;
        Permit(const Permit&) = delete;
        Permit& operator=(const Permit&) = delete;
        ~Permit() { release(); }
        void release();

    private:
        std::weak_ptr<State> m_state;
    };

    class Acquire {
    public:
        Acquire(std::shared_ptr<State> state, CancelToken cancel)
            : m_state(std::move(state)), m_cancel(std::move(cancel)) {}
        Acquire(Acquire&& other) noexcept
            : m_state(std::move(other.m_state)), m_cancel(std::move(other.m_cancel)),
              m_waiter(std::move(other.m_waiter)), m_hook(std::exchange(other.m_hook, 0)) {}
        Acquire(const Acquire&) = delete;
        Acquire& operator=(const Acquire&) = delete;
        Acquire& operator=(Acquire&&) = delete;
        ~Acquire();
        bool await_ready();
        void await_suspend(std::coroutine_handle<> handle);
        Permit await_resume();

    private:
        std::shared_ptr<State> m_state;
        CancelToken m_cancel;
        std::shared_ptr<Waiter> m_waiter = std::make_shared<Waiter>();
        int m_hook = 0;
    };

    explicit RequestGate(int capacity);
    ~RequestGate();
    RequestGate(const RequestGate&) = delete;
    RequestGate& operator=(const RequestGate&) = delete;

    // co_await gate.acquire(cancel) yields a Permit or throws the cancellation error.
    [[nodiscard]] Acquire acquire(CancelToken cancel) {
        return Acquire(m_state, std::move(cancel));
    }
    // Refuses every waiter; places already given out stay until released.
    void cancelAll();

    [[nodiscard]] int inUse() const { return m_state->inUse; }
    [[nodiscard]] int waiting() const { return int(m_state->queue.size()); }

private:
    std::shared_ptr<State> m_state;
};
