#pragma once

#include <QtGlobal>
#include <coroutine>
#include <exception>
#include <utility>
#include <variant>
#include <vector>

// One result that any number of coroutines can wait for; all of them receive the same value or
// the same error. (A QCoro::Task may only be awaited once.) Waiters resume in the order they
// started waiting. A waiter must keep the object alive while it waits, and so must whoever
// completes it.
template <typename T> class SharedResult {
public:
    [[nodiscard]] bool isDone() const { return m_outcome.index() != 0; }
    [[nodiscard]] bool failed() const { return m_outcome.index() == 2; }

    void succeed(T value) { finish(Outcome(std::in_place_index<1>, std::move(value))); }
    void fail(std::exception_ptr error) {
        finish(Outcome(std::in_place_index<2>, std::move(error)));
    }

    class Awaiter {
    public:
        explicit Awaiter(SharedResult& result) : m_result(result) {}
        [[nodiscard]] bool await_ready() const noexcept { return m_result.isDone(); }
        void await_suspend(std::coroutine_handle<> waiter) { m_result.m_waiters.push_back(waiter); }
        T await_resume() const {
            if (m_result.m_outcome.index() == 2)
                std::rethrow_exception(std::get<2>(m_result.m_outcome));
            return std::get<1>(m_result.m_outcome);
        }

    private:
        SharedResult& m_result;
    };

    // co_await result.wait();
    [[nodiscard]] Awaiter wait() { return Awaiter(*this); }

private:
    using Outcome = std::variant<std::monostate, T, std::exception_ptr>;

    void finish(Outcome outcome) {
        Q_ASSERT(!isDone());
        m_outcome = std::move(outcome);
        // A resumed waiter may start waiting again (and finds the result ready) but never
        // lands in this list, so a snapshot is complete.
        const auto waiters = std::exchange(m_waiters, {});
        for (const auto waiter : waiters)
            waiter.resume();
    }

    Outcome m_outcome;
    std::vector<std::coroutine_handle<>> m_waiters;
};
