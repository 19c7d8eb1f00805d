/*
 * Runs the request loop on one thread. Each pass takes queued jobs that fit their lanes, starts
 * them on curl's multi handle, drops cancelled ones, resumes paused downloads, lets curl move
 * data, then collects results and polls until something is due. A transfer leaves the active list
 * through one closing routine, which frees its handle, closes its file and hands the result back.
 * A download whose reply ended with 200 stays active until its writer has finished. The lock
 * covers just the queue and the stop flag; the list of active transfers belongs to this thread.
 */
#include "protocol/transport/CurlWorker.h"

#include "protocol/transport/ActiveTransfer.h"
#include "protocol/transport/TransferResults.h"

#include <algorithm>
#include <list>
#include <unistd.h>

using Result = CurlConnections::Result;

namespace {

class Worker {
public:
    explicit Worker(CurlConnections::Core& core) : m_core(core) {}

    void run() {
        for (;;) {
            std::vector<std::shared_ptr<CurlConnections::Job>> fresh;
            {
                const std::lock_guard guard(m_core.lock);
                if (m_core.stopping)
                    break;
                // A job cancelled while still queued is dropped here with its file closed and no
                // result delivered, unlike one cancelled after it started, which gets a cancelled
                // result.
                std::erase_if(m_core.incoming,
                              [](const std::shared_ptr<CurlConnections::Job>& job) {
                                  if (!job->cancelled)
                                      return false;
                                  job->closeFile();
                                  return true;
                              });
                // The rest wait in order, each for a place its lane may take.
                ConnectionLanes lanes;
                // The lanes are counted anew from the active list on each pass, so ending a
                // transfer needs no bookkeeping. A download still writing its file counts too and
                // keeps its place.
                for (const std::unique_ptr<ActiveTransfer>& active : m_active)
                    lanes.started(active->request().lane);
                for (auto it = m_core.incoming.begin(); it != m_core.incoming.end();) {
                    const ConnectionLanes::Lane lane = (*it)->request.lane;
                    // A refused job keeps its position and the scan goes on, so a full lane does
                    // not hold up jobs of other lanes behind it.
                    if (!lanes.mayStart(lane)) {
                        ++it;
                        continue;
                    }
                    lanes.started(lane);
                    fresh.push_back(std::move(*it));
                    it = m_core.incoming.erase(it);
                }
            }
            // Cleared before the jobs are added, because a job that fails at once already frees a
            // place and must make this pass skip the poll.
            m_finishedAny = false;
            for (std::shared_ptr<CurlConnections::Job>& job : fresh)
                add(std::move(job));
            stopCancelled();
            // Goes before curl runs, so a download whose writer failed takes no more data in this
            // pass.
            resumeWriting();
            int running = 0;
            curl_multi_perform(m_core.multi, &running);
            collectFinished();
            collectWritten();
            int wait = stopIdle();
            // Bytes not yet told (the last before a pause) are told within an interval.
            const Clock::time_point now = Clock::now();
            for (const std::unique_ptr<ActiveTransfer>& active : m_active) {
                reportProgress(*active, now);
                // With bytes still untold, the poll is cut to the progress interval; otherwise a
                // paused transfer could leave its last count unreported for up to a second.
                if (active->request().progress && active->onDisk() != active->reported)
                    wait = std::min(wait, int(CurlConnections::progressInterval.count()));
            }
            // A place came free: the next request goes out without waiting.
            if (!m_finishedAny)
                curl_multi_poll(m_core.multi, nullptr, 0, wait, nullptr);
        }
        // The connections are going: nobody waits for these any more.
        while (!m_active.empty())
            finish(m_active.begin(), cancelledResult(), false);
    }

private:
    using Iterator = std::list<std::unique_ptr<ActiveTransfer>>::iterator;

    // Starts one job, outside the lock. It looks at the cancel flag again because the job may have
    // been cancelled since it was taken from the queue.
    void add(std::shared_ptr<CurlConnections::Job> job) {
        if (job->cancelled) {
            job->closeFile();
            return;
        }
        CurlConnections::Request& request = job->request;
        if (request.bearerToken)
            if (const std::optional<QByteArray> token = request.bearerToken()) {
                // A line break in the token would end the header early and let the rest pass as
                // further headers, and a zero byte would cut it short, so the request ends as
                // badHeader before any handle exists.
                if (token->contains('\r') || token->contains('\n') || token->contains('\0')) {
                    job->closeFile();
                    m_core.deliver(job, {Result::Kind::badHeader, 0, {}, {}});
                    m_finishedAny = true;
                    return;
                }
                request.headers.append("Authorization: Bearer " + *token);
            }
        auto active = std::make_unique<ActiveTransfer>();
        active->job = std::move(job);
        active->core = &m_core;
        active->easy = curl_easy_init();
        // Listed before it is configured, so a failure at any later step goes through finish(),
        // which frees the handle and headers and closes the file.
        m_active.push_back(std::move(active));
        const Iterator it = std::prev(m_active.end());
        if (!(*it)->easy || !configure(**it) ||
            curl_multi_add_handle(m_core.multi, (*it)->easy) != CURLM_OK) {
            finish(it,
                   {Result::Kind::transportError,
                    0,
                    {},
                    QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT))},
                   true, false);
            return;
        }
        (*it)->lastProgress = Clock::now();
    }

    void stopCancelled() {
        for (Iterator it = m_active.begin(); it != m_active.end();) {
            // The successor is taken first because finish() erases the current element; a list
            // keeps its other iterators valid.
            const Iterator next = std::next(it);
            if ((*it)->job->cancelled)
                finish(it, cancelledResult());
            it = next;
        }
    }

    void collectFinished() {
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(m_core.multi, &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            const auto it = std::find_if(m_active.begin(), m_active.end(), [&](const auto& a) {
                return a->easy == message->easy_handle;
            });
            if (it == m_active.end())
                continue;
            // Copied out now, since the message does not survive the removal of its handle in
            // finish().
            const CURLcode code = message->data.result;
            Result result = judge(**it, code);
            // A download's result waits until its file holds every byte received.
            if ((*it)->writer && result.kind == Result::Kind::finished && result.status == 200) {
                (*it)->draining = std::move(result);
                (*it)->writer->finishWriting();
                continue;
            }
            finish(it, std::move(result));
        }
    }

    // Downloads paused for want of room go on once their writer has it; one whose writer failed
    // stops with the system's text, and one whose writer still writes is not idle.
    void resumeWriting() {
        // Shared by the whole pass as the time of progress. Bytes reaching the disk count as
        // progress, so a download paused behind a slow disk is not taken for a quiet connection.
        const Clock::time_point now = Clock::now();
        for (Iterator it = m_active.begin(); it != m_active.end();) {
            const Iterator next = std::next(it);
            ActiveTransfer& active = **it;
            // Draining downloads are left to collectWritten(), which looks at the writer's error
            // itself.
            if (!active.writer || active.draining) {
                it = next;
                continue;
            }
            if (const std::optional<QString> error = active.writer->error()) {
                active.fileError = *error;
                active.stop = ActiveTransfer::Stop::fileError;
                finish(it, judge(active, std::nullopt));
                it = next;
                continue;
            }
            if (const qint64 onDisk = active.onDisk(); onDisk != active.lastOnDisk) {
                active.lastOnDisk = onDisk;
                active.lastProgress = now;
            }
            if (active.paused && active.writer->hasRoom(active.paused)) {
                // Cleared before the call, as a new pause inside it sets the count again and that
                // value must survive.
                active.paused = 0;
                // May hand over the held bytes at once, and pause again.
                curl_easy_pause(active.easy, CURLPAUSE_CONT);
            }
            it = next;
        }
    }

    void collectWritten() {
        for (Iterator it = m_active.begin(); it != m_active.end();) {
            const Iterator next = std::next(it);
            ActiveTransfer& active = **it;
            // The writer also reports drained after a failed write, so the error is looked at
            // before the stored result is believed; a 200 then becomes fileError.
            if (active.draining && active.writer->drained()) {
                Result result = *std::exchange(active.draining, std::nullopt);
                if (const std::optional<QString> error = active.writer->error())
                    result = {Result::Kind::fileError, 0, {}, *error};
                finish(it, std::move(result));
            }
            it = next;
        }
    }

    // Stops what has been quiet for its idle limit; returns how long the next poll may wait.
    int stopIdle() {
        const Clock::time_point now = Clock::now();
        std::chrono::milliseconds wait(1000);
        for (Iterator it = m_active.begin(); it != m_active.end();) {
            const Iterator next = std::next(it);
            // The network part is over, so the idle limit no longer applies while the file is
            // being written.
            if ((*it)->draining) {
                it = next;
                continue;
            }
            const auto quiet = now - (*it)->lastProgress;
            const std::chrono::milliseconds idle = (*it)->request().idle;
            if (quiet >= idle) {
                (*it)->stop = ActiveTransfer::Stop::idle;
                finish(it, judge(**it, std::nullopt));
            } else {
                // Rounded up so that a remainder below one millisecond does not become a zero wait
                // and spin. With an idle limit of 30 s and 29.6 s of quiet, the next poll waits at
                // most 400 ms; without anything nearer it waits 1000 ms.
                wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(idle - quiet));
            }
            it = next;
        }
        return int(wait.count());
    }

    // Ends a transfer in any state and invalidates `it`. `deliver` is false at shutdown, when no
    // result is handed over; `added` is false when the handle never joined the multi handle.
    void finish(Iterator it, Result result, bool deliver = true, bool added = true) {
        std::unique_ptr<ActiveTransfer> active = std::move(*it);
        m_active.erase(it);
        // Stops writing (what still waits is dropped) before the descriptor closes.
        active->writer.reset();
        if (active->easy) {
            // A connection removed before its reply ended is closed, never kept.
            if (added)
                curl_multi_remove_handle(m_core.multi, active->easy);
            curl_easy_cleanup(active->easy);
        }
        curl_slist_free_all(active->headers);
        CurlConnections::Job& job = *active->job;
        // The close comes first in the condition, so it happens whatever the result; the exchange
        // to -1 keeps it from being closed twice. Its failure replaces only a finished 200, since
        // a late write error can surface here, while a cancelled download stays cancelled.
        if (job.request.fd >= 0 && ::close(std::exchange(job.request.fd, -1)) != 0 &&
            result.kind == Result::Kind::finished && result.status == 200)
            result = {Result::Kind::fileError, 0, {}, qt_error_string(errno)};
        // Every finished reply is heard here first: a caller may wait on what this starts.
        if (deliver && result.kind == Result::Kind::finished && job.request.arrived)
            job.request.arrived(result);
        if (deliver)
            m_core.deliver(active->job, std::move(result));
        m_finishedAny = true;
    }

    CurlConnections::Core& m_core;
    // Each transfer is held by pointer, so its address stays fixed while curl's callbacks hold it
    // as user data.
    std::list<std::unique_ptr<ActiveTransfer>> m_active;
    bool m_finishedAny = false;
};

} // namespace

void runCurlWorker(CurlConnections::Core& core) {
    Worker(core).run();
}
