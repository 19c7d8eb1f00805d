#pragma once

#include "protocol/Cancellation.h"
#include "protocol/Errors.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <atomic>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// Work for a thread pool whose value a coroutine on the main thread awaits. Made with the two
// tokens, it waits for launcher()'s call, which may come from any thread (a reply's decoding starts
// where the reply lands, not after a turn of the main thread's queue) and runs the work on the
// pool it is given; co_await value() resumes the awaiting coroutine on the main thread with the
// work's value (or its exception). Either token's cancellation ends the wait at once with the
// cancellation error; the work's value is dropped. Work that takes a `const std::atomic<bool>&`
// gets a flag raised as soon as nobody waits for its value any more (cancelled, or the wait
// destroyed), so a long decode can stop early.
template <typename T> class OffThread {
    struct State {
        std::optional<T> value;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
        bool done = false;
        bool cancelled = false;
        std::atomic<bool> abandoned{false};

        void resume() {
            if (const std::coroutine_handle<> handle = std::exchange(waiter, {}))
                handle.resume();
        }
    };

public:
    // Starts the work on `pool`, from any thread; called once.
    class Launcher {
    public:
        template <typename F> void operator()(QThreadPool& pool, F work) const {
            pool.start([state = m_state, work = std::move(work)]() mutable {
                std::optional<T> value;
                std::exception_ptr error;
                try {
                    if constexpr (std::is_invocable_v<F&, const std::atomic<bool>&>)
                        value.emplace(work(std::as_const(state->abandoned)));
                    else
                        value.emplace(work());
                } catch (...) {
                    error = std::current_exception();
                }
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [state, value = std::move(value), error]() mutable {
                        state->value = std::move(value);
                        state->error = error;
                        state->done = true;
                        state->resume();
                    },
                    Qt::QueuedConnection);
            });
        }

    private:
        friend class OffThread;
        explicit Launcher(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        std::shared_ptr<State> m_state;
    };

    // Nothing runs until launcher() is called. Awaiting it before then waits on.
    OffThread(CancelToken cancel, CancelToken closing)
        : m_state(std::make_shared<State>()), m_tokens{std::move(cancel), std::move(closing)} {
        for (const CancelToken& token : m_tokens)
            if (token && token->isCancelled()) {
                m_state->cancelled = true;
                m_state->abandoned = true;
                return;
            }
        std::weak_ptr<State> weak = m_state;
        for (int i = 0; i < 2; ++i)
            if (m_tokens[i])
                m_hooks[i] = m_tokens[i]->addHook([weak] {
                    if (const std::shared_ptr<State> state = weak.lock()) {
                        state->cancelled = true;
                        state->abandoned = true;
                        state->resume();
                    }
                });
    }
    ~OffThread() {
        removeHooks();
        m_state->abandoned = true;
        // Whatever arrives later finds nobody waiting.
        m_state->waiter = {};
    }
    OffThread(const OffThread&) = delete;
    OffThread& operator=(const OffThread&) = delete;

    // co_await work.value(): the awaitable refers to this object, which stays put.
    class Wait {
    public:
        explicit Wait(OffThread* owner) : m_owner(owner) {}
        bool await_ready() const { return m_owner->m_state->done || m_owner->m_state->cancelled; }
        void await_suspend(std::coroutine_handle<> handle) { m_owner->m_state->waiter = handle; }
        T await_resume() {
            m_owner->removeHooks();
            if (m_owner->m_state->cancelled)
                throw TransportError::cancelled();
            if (m_owner->m_state->error)
                std::rethrow_exception(m_owner->m_state->error);
            return std::move(*m_owner->m_state->value);
        }

    private:
        OffThread* m_owner;
    };
    [[nodiscard]] Wait value() { return Wait(this); }
    [[nodiscard]] Launcher launcher() const { return Launcher(m_state); }

private:
    void removeHooks() {
        for (int i = 0; i < 2; ++i)
            if (m_tokens[i] && m_hooks[i])
                m_tokens[i]->removeHook(std::exchange(m_hooks[i], 0));
    }

    std::shared_ptr<State> m_state;
    CancelToken m_tokens[2];
    int m_hooks[2] = {0, 0};
};
