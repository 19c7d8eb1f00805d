#pragma once

#include <QCoro/QCoroTask>
#include <QTest>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

// Runs a QCoro task from a test and records how it ended; wait() spins the event loop until it
// has, so tests wait on the outcome instead of sleeping.
template <typename T> class PendingTask {
    struct Outcome {
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
        std::exception_ptr error;
        bool done = false;
    };

public:
    explicit PendingTask(QCoro::Task<T> task)
        : m_outcome(std::make_shared<Outcome>()), m_runner(capture(std::move(task), m_outcome)) {}

    [[nodiscard]] bool wait(int timeoutMs = 30000) const {
        const auto outcome = m_outcome;
        return QTest::qWaitFor([outcome] { return outcome->done; }, timeoutMs);
    }
    [[nodiscard]] bool done() const { return m_outcome->done; }
    [[nodiscard]] bool failed() const { return m_outcome->done && m_outcome->error; }
    [[nodiscard]] std::exception_ptr error() const { return m_outcome->error; }
    // The result; rethrows the task's error.
    auto value() const {
        if (m_outcome->error)
            std::rethrow_exception(m_outcome->error);
        if constexpr (!std::is_void_v<T>)
            return *m_outcome->value;
    }

private:
    static QCoro::Task<void> capture(QCoro::Task<T> task, std::shared_ptr<Outcome> outcome) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                outcome->value = true;
            } else {
                outcome->value = co_await std::move(task);
            }
        } catch (...) {
            outcome->error = std::current_exception();
        }
        outcome->done = true;
    }

    std::shared_ptr<Outcome> m_outcome;
    QCoro::Task<void> m_runner;
};

template <typename T> PendingTask(QCoro::Task<T>) -> PendingTask<T>;
