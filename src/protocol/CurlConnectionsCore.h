#pragma once

// The state the connections share with their worker thread: each request's job (its result and
// waiter on the connections' thread) and the queue, lock and multi handle the two threads meet at.
// The worker runs in the transport module (CurlTransport.h), built from the same headers.

#include "protocol/CurlConnections.h"
#include "protocol/CurlTransport.h"

#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;

struct CurlConnections::Job {
    explicit Job(Request r) : request(std::move(r)) {}

    Request request;
    std::atomic<bool> cancelled{false};

    // The owning thread only.
    std::coroutine_handle<> waiter;
    std::optional<Result> result;

    // A download's descriptor, closed once the job will never write to it.
    void closeFile() {
        if (request.fd >= 0)
            ::close(std::exchange(request.fd, -1));
    }

    // Ends the wait with `outcome` unless it already ended. May resume the awaiting coroutine,
    // which may destroy whatever called this.
    void settle(Result outcome) {
        if (result)
            return;
        result = std::move(outcome);
        if (const std::coroutine_handle<> handle = std::exchange(waiter, {}))
            handle.resume();
    }
};

struct CurlConnections::Core {
    QByteArray fingerprint;
    // The module's entry points, or none when it could not be loaded (then `unavailable` says why).
    const CurlTransport* transport = nullptr;
    QString unavailable;

    std::mutex lock;
    // Under `lock`: requests handed over to the worker, whether it is to stop, where results go
    // and the multi handle while it may be woken.
    std::deque<std::shared_ptr<Job>> incoming;
    bool stopping = false;
    QObject* receiver = nullptr;
    // The CURLM*, made and freed through the transport; none when it could not be loaded.
    void* multi = nullptr;

    std::thread worker;
    // The owning thread only: every request not yet known to be over, for cancelAll().
    std::vector<std::weak_ptr<Job>> live;

    void wake() {
        const std::lock_guard guard(lock);
        if (multi)
            transport->wake(multi);
    }

    // Worker thread: hands a download's byte count to the owning thread, unless it already ended.
    void deliverProgress(const std::shared_ptr<Job>& job, qint64 written) {
        const std::lock_guard guard(lock);
        if (!receiver)
            return;
        QMetaObject::invokeMethod(
            receiver,
            [job, written] {
                if (!job->result && !job->cancelled)
                    job->request.progress(written);
            },
            Qt::QueuedConnection);
    }

    // Worker thread: hands a result to the owning thread.
    void deliver(const std::shared_ptr<Job>& job, Result result) {
        const std::lock_guard guard(lock);
        if (!receiver)
            return;
        QMetaObject::invokeMethod(
            receiver,
            [job, result = std::move(result)]() mutable { job->settle(std::move(result)); },
            Qt::QueuedConnection);
    }
};

// The result of a request ended by cancel(), close(), the token or a refused challenge.
[[nodiscard]] inline CurlConnections::Result cancelledResult() {
    return {
        CurlConnections::Result::Kind::cancelled, 0, {}, QNetworkReply::OperationCanceledError, {}};
}
