/*
 * Runs requests for the owning thread by queueing jobs that one worker thread picks up. start()
 * puts a Job in the queue under the core's lock and wakes the worker; the result ends up in
 * Job::settle(), which resumes the coroutine waiting on the Transfer. Cancelling, from a token, a
 * destroyed Transfer or cancelAll(), sets the job's atomic flag and wakes the worker. Results and
 * waiters are touched on the owning thread only, so they need no lock.
 */
#include "protocol/CurlConnections.h"

#include "protocol/CurlConnectionsCore.h"

#include <QNetworkReply>
#include <algorithm>

using Result = CurlConnections::Result;

CurlConnections::Transfer::Transfer(std::shared_ptr<Job> job, std::shared_ptr<Core> core,
                                    CancelToken cancel)
    : m_job(std::move(job)), m_core(std::move(core)), m_cancel(std::move(cancel)) {
    // With no hook added, m_hook stays 0, which the destructor and await_resume() take as nothing
    // to remove.
    if (!m_cancel || m_job->result)
        return;
    // Weak, so a long-lived token does not keep the job or the core alive.
    std::weak_ptr<Job> weakJob = m_job;
    std::weak_ptr<Core> weakCore = m_core;
    m_hook = m_cancel->addHook([weakJob, weakCore] {
        const std::shared_ptr<Job> job = weakJob.lock();
        if (!job)
            return;
        job->cancelled = true;
        if (const std::shared_ptr<Core> core = weakCore.lock())
            core->wake();
        // Last, because the resumed coroutine may destroy the Transfer; the local pointer keeps
        // the job alive meanwhile.
        job->settle(cancelledResult());
    });
}

CurlConnections::Transfer::~Transfer() {
    if (m_cancel && m_hook)
        m_cancel->removeHook(m_hook);
    // Nobody will read a result now, so the job is only flagged, not settled.
    if (!m_job->result) {
        m_job->cancelled = true;
        m_core->wake();
    }
}

bool CurlConnections::Transfer::Wait::await_ready() const {
    return m_transfer->m_job->result.has_value();
}

void CurlConnections::Transfer::Wait::await_suspend(std::coroutine_handle<> handle) {
    m_transfer->m_job->waiter = handle;
}

CurlConnections::Result CurlConnections::Transfer::Wait::await_resume() {
    Transfer& t = *m_transfer;
    if (t.m_cancel && t.m_hook) {
        t.m_cancel->removeHook(t.m_hook);
        t.m_hook = 0;
    }
    // Moving the value out leaves the optional engaged, so the destructor does not take the job
    // for an unfinished one.
    return std::move(t.m_job->result).value_or(cancelledResult());
}

CurlConnections::CurlConnections(QString fingerprint)
    : CurlConnections(std::move(fingerprint), CurlTransportModule::program().load()) {}

CurlConnections::CurlConnections(QString fingerprint, const CurlTransportLoad& transport)
    : m_core(std::make_shared<Core>()) {
    m_core->fingerprint = fingerprint.toLatin1();
    if (!transport.transport) {
        // Every request fails with this; the connections have no worker.
        m_core->unavailable = transport.error;
        return;
    }
    m_core->transport = &*transport.transport;
    m_core->receiver = new QObject;
    m_core->multi = m_core->transport->open(maxConnections);
    if (!m_core->multi)
        throw std::bad_alloc();
    Core* core = m_core.get();
    m_core->worker = std::thread([core] { core->transport->run(core); });
}

CurlConnections::~CurlConnections() {
    cancelAll();
    if (!m_core->transport)
        return;
    QObject* receiver = nullptr;
    {
        const std::lock_guard guard(m_core->lock);
        m_core->stopping = true;
        // From here deliver() finds no receiver and drops what the worker still hands over.
        receiver = std::exchange(m_core->receiver, nullptr);
        m_core->transport->wake(m_core->multi);
    }
    // Joined without the lock: the worker takes it to deliver, and would otherwise never end.
    m_core->worker.join();
    void* multi = nullptr;
    {
        const std::lock_guard guard(m_core->lock);
        // A Transfer may outlive this object and call wake(), which does nothing once multi is
        // null.
        multi = std::exchange(m_core->multi, nullptr);
        // Jobs still queued own their descriptors, so these are closed here.
        for (const std::shared_ptr<Job>& job : std::exchange(m_core->incoming, {}))
            job->closeFile();
    }
    m_core->transport->close(multi);
    // A result may be on its way to it.
    receiver->deleteLater();
}

CurlConnections::Transfer CurlConnections::start(Request request, const CancelToken& cancel) {
    auto job = std::make_shared<Job>(std::move(request));
    // Over before it starts: cancelled already, or no transport to run it.
    std::optional<Result> over;
    if (cancel && cancel->isCancelled())
        over = cancelledResult();
    else if (!m_core->transport)
        over = Result{Result::Kind::transportError,
                      0,
                      {},
                      QNetworkReply::UnknownNetworkError,
                      m_core->unavailable};
    if (over) {
        job->closeFile();
        job->result = std::move(over);
        return Transfer(job, m_core, cancel);
    }
    // Drops entries that are over, so the list does not grow with every request made.
    std::erase_if(m_core->live, [](const std::weak_ptr<Job>& entry) {
        const std::shared_ptr<Job> job = entry.lock();
        return !job || job->result;
    });
    m_core->live.push_back(job);
    {
        const std::lock_guard guard(m_core->lock);
        m_core->incoming.push_back(job);
        m_core->transport->wake(m_core->multi);
    }
    return Transfer(job, m_core, cancel);
}

int CurlConnections::waiting() const {
    const std::lock_guard guard(m_core->lock);
    return int(std::count_if(m_core->incoming.begin(), m_core->incoming.end(),
                             [](const std::shared_ptr<Job>& job) { return !job->cancelled; }));
}

void CurlConnections::cancelAll() {
    // Emptied first, so requests started by the coroutines resumed below go into a new list and
    // are not cancelled.
    const std::vector<std::weak_ptr<Job>> live = std::exchange(m_core->live, {});
    std::vector<std::shared_ptr<Job>> jobs;
    for (const std::weak_ptr<Job>& entry : live)
        if (std::shared_ptr<Job> job = entry.lock()) {
            // All are flagged before the first is settled, and held strongly so that none vanishes
            // during the loop.
            job->cancelled = true;
            jobs.push_back(std::move(job));
        }
    m_core->wake();
    // Each may resume a coroutine that starts or ends other requests.
    for (const std::shared_ptr<Job>& job : jobs)
        job->settle(cancelledResult());
}
