#include "protocol/CurlSession.h"

#include "protocol/CertificatePin.h"
#include "protocol/Log.h"

#include <QMetaObject>
#include <QObject>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <curl/curl.h>
#include <deque>
#include <list>
#include <mutex>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;
using Result = CurlSession::Result;

struct CurlSession::Job {
    explicit Job(Request r) : request(std::move(r)) {}

    Request request;
    std::atomic<bool> cancelled{false};

    // The owning thread only.
    std::coroutine_handle<> waiter;
    std::optional<Result> result;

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

struct CurlSession::Core {
    QByteArray fingerprint;

    std::mutex lock;
    // Under `lock`: requests handed over to the worker, whether it is to stop, where results go
    // and the multi handle while it may be woken.
    std::deque<std::shared_ptr<Job>> incoming;
    bool stopping = false;
    QObject* receiver = nullptr;
    CURLM* multi = nullptr;

    std::thread worker;
    // The owning thread only: every request not yet known to be over, for cancelAll().
    std::vector<std::weak_ptr<Job>> live;

    void wake() {
        const std::lock_guard guard(lock);
        if (multi)
            curl_multi_wakeup(multi);
    }

    // Worker thread: hands a result to the owning thread.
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

namespace {

Result cancelledResult() {
    return {Result::Kind::cancelled, 0, {}, QNetworkReply::OperationCanceledError, {}};
}

// libcurl's global set-up is not thread-safe: done once, from the first session's thread.
void initialiseCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One request on the worker thread; the callbacks get it as their user data.
struct Active {
    enum class Stop { none, cancelled, challenged, tooLarge, status, fileError, idle };

    std::shared_ptr<CurlSession::Job> job;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    Stop stop = Stop::none;
    // Of the reply whose headers are being read.
    bool answerableChallenge = false;
    qint64 announcedLength = -1;
    QByteArray body;
    qint64 written = 0;
    QString fileError;
    CurlSession::Core* core = nullptr;
    Clock::time_point lastReport;
    qint64 reported = 0;
    Clock::time_point lastProgress = Clock::now();
    curl_off_t seenDown = 0;
    curl_off_t seenUp = 0;
    char errorText[CURL_ERROR_SIZE] = {};

    [[nodiscard]] const CurlSession::Request& request() const { return job->request; }
    [[nodiscard]] long status() const {
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }
};

// Replaces OpenSSL's chain verification: the leaf's fingerprint is all that counts. Failing here
// fails the handshake, so no request is ever sent on the connection. `user` is the session's
// fingerprint, which outlives every connection of the session: a connection outlives the request
// that opened it.
int verifyLeaf(X509_STORE_CTX* store, void* user) {
    const auto& fingerprint = *static_cast<const QByteArray*>(user);
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    unsigned char* der = nullptr;
    const int length = leaf ? i2d_X509(leaf, &der) : -1;
    const bool accepted =
        length > 0 &&
        CertificatePin::matchesDer(
            QByteArray::fromRawData(reinterpret_cast<const char*>(der), length), fingerprint);
    OPENSSL_free(der);
    if (!accepted) {
        // Read back through CURLINFO_SSL_VERIFYRESULT to tell a refusal from other failures.
        X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
    }
    X509_STORE_CTX_set_error(store, X509_V_OK);
    return 1;
}

CURLcode prepareTls(CURL*, void* sslContext, void* user) {
    auto* context = static_cast<SSL_CTX*>(sslContext);
    // A verification failure only aborts the handshake in this mode.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(context, verifyLeaf, user);
    // The certificate is judged once per connection; a server asking to handshake again is
    // refused. Nothing older than TLS 1.2, whatever the system's policy allows.
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION);
    if (SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1)
        return CURLE_SSL_CIPHER;
    return CURLE_OK;
}

// Whether the handshake failed in verifyLeaf.
bool pinRefused(CURL* easy, CURLcode code) {
    if (code != CURLE_PEER_FAILED_VERIFICATION)
        return false;
    long verifyResult = X509_V_OK;
    curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
    return verifyResult == X509_V_ERR_APPLICATION_VERIFICATION;
}

// Tells a download's bytes unless told less than an interval ago; the worker tells the rest later.
void reportProgress(Active& active, Clock::time_point now) {
    if (!active.request().progress || active.written == active.reported ||
        now - active.lastReport < CurlSession::progressInterval)
        return;
    active.lastReport = now;
    active.reported = active.written;
    active.core->deliverProgress(active.job, active.written);
}

size_t writeBody(char* data, size_t size, size_t count, void* user) {
    auto* active = static_cast<Active*>(user);
    if (active->job->cancelled) {
        active->stop = Active::Stop::cancelled;
        return CURL_WRITEFUNC_ERROR;
    }
    const size_t length = size * count;
    const CurlSession::Request& request = active->request();
    if (request.fd >= 0) {
        // Another status is judged without its body: no need to read it.
        if (active->status() != 200) {
            active->stop = Active::Stop::status;
            return CURL_WRITEFUNC_ERROR;
        }
        if (active->written + qint64(length) > request.maxFileBytes) {
            active->stop = Active::Stop::tooLarge;
            return CURL_WRITEFUNC_ERROR;
        }
        // A short write (the disk filling up) is retried, so the next one reports why.
        for (size_t done = 0; done < length;) {
            const ssize_t step = ::write(request.fd, data + done, length - done);
            if (step < 0 && errno == EINTR)
                continue;
            if (step <= 0) {
                active->fileError = qt_error_string(step < 0 ? errno : ENOSPC);
                active->stop = Active::Stop::fileError;
                return CURL_WRITEFUNC_ERROR;
            }
            done += size_t(step);
        }
        active->written += qint64(length);
        reportProgress(*active, Clock::now());
    } else {
        if (active->body.size() + qint64(length) > request.maxBodyBytes) {
            active->stop = Active::Stop::tooLarge;
            return CURL_WRITEFUNC_ERROR;
        }
        active->body.append(data, qsizetype(length));
    }
    active->lastProgress = Clock::now();
    return length;
}

// The schemes an HTTP client could answer with credentials. A server asking for one of them is
// not the phone, which only ever says Bearer.
bool isAnswerableChallenge(QByteArrayView value) {
    for (const QByteArray& whole : value.toByteArray().split(',')) {
        const QByteArrayView piece = QByteArrayView(whole).trimmed();
        qsizetype end = 0;
        while (end < piece.size() && piece[end] != ' ' && piece[end] != '\t' && piece[end] != '=')
            ++end;
        if (end < piece.size() && piece[end] == '=')
            continue; // an auth-param of the previous challenge
        const QByteArray scheme = piece.first(end).toByteArray().toLower();
        if (scheme == "basic" || scheme == "digest" || scheme == "ntlm" || scheme == "negotiate")
            return true;
    }
    return false;
}

bool startsWithName(QByteArrayView line, QByteArrayView name) {
    return line.size() >= name.size() &&
           QByteArrayView(line.first(name.size())).compare(name, Qt::CaseInsensitive) == 0;
}

size_t readHeader(char* data, size_t size, size_t count, void* user) {
    auto* active = static_cast<Active*>(user);
    const size_t length = size * count;
    const QByteArrayView line(data, qsizetype(length));
    active->lastProgress = Clock::now();
    if (line.startsWith("HTTP/")) {
        active->answerableChallenge = false;
        active->announcedLength = -1;
    } else if (startsWithName(line, "www-authenticate:")) {
        if (isAnswerableChallenge(line.sliced(17)))
            active->answerableChallenge = true;
    } else if (startsWithName(line, "content-length:")) {
        bool ok = false;
        const qint64 announced = line.sliced(15).trimmed().toLongLong(&ok);
        active->announcedLength = ok ? announced : -1;
    } else if (line.trimmed().isEmpty()) {
        const long status = active->status();
        if (status == 401 && active->answerableChallenge) {
            active->stop = Active::Stop::challenged;
            return CURL_WRITEFUNC_ERROR;
        }
        const CurlSession::Request& request = active->request();
        const qint64 limit = request.fd >= 0 ? request.maxFileBytes : request.maxBodyBytes;
        // Refused at once; a download's other statuses are not read anyway.
        if ((request.fd < 0 || status == 200) && active->announcedLength > limit) {
            active->stop = Active::Stop::tooLarge;
            return CURL_WRITEFUNC_ERROR;
        }
        if (request.fd < 0 && active->announcedLength > 0)
            active->body.reserve(active->announcedLength);
    }
    return length;
}

int onProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* active = static_cast<Active*>(user);
    if (active->job->cancelled) {
        active->stop = Active::Stop::cancelled;
        return 1;
    }
    if (down != active->seenDown || up != active->seenUp) {
        active->seenDown = down;
        active->seenUp = up;
        active->lastProgress = Clock::now();
    }
    return 0;
}

// Connected and pinned: the idle clock starts again for the request itself.
int beforeRequest(void* user, char*, char*, int, int) {
    static_cast<Active*>(user)->lastProgress = Clock::now();
    return CURL_PREREQFUNC_OK;
}

QNetworkReply::NetworkError networkError(CURLcode code, long osErrno) {
    switch (code) {
    case CURLE_COULDNT_CONNECT:
        return osErrno == ECONNREFUSED || osErrno == 0 ? QNetworkReply::ConnectionRefusedError
                                                       : QNetworkReply::UnknownNetworkError;
    case CURLE_COULDNT_RESOLVE_HOST:
        return QNetworkReply::HostNotFoundError;
    case CURLE_OPERATION_TIMEDOUT:
        return QNetworkReply::TimeoutError;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return QNetworkReply::RemoteHostClosedError;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
        return QNetworkReply::SslHandshakeFailedError;
    case CURLE_ABORTED_BY_CALLBACK:
        return QNetworkReply::OperationCanceledError;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_BAD_CONTENT_ENCODING:
        return QNetworkReply::ProtocolFailure;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return QNetworkReply::ProtocolUnknownError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

Result timeoutResult() {
    return {Result::Kind::timedOut,
            0,
            {},
            QNetworkReply::TimeoutError,
            QStringLiteral("The request timed out.")};
}

// What the transfer came to, once curl is done with it (`done`) or it was stopped.
Result judge(Active& active, std::optional<CURLcode> done) {
    if (active.job->cancelled || active.stop == Active::Stop::cancelled ||
        active.stop == Active::Stop::challenged)
        return cancelledResult();
    if (done && pinRefused(active.easy, *done))
        return {Result::Kind::identityRefused, 0, {}, QNetworkReply::SslHandshakeFailedError, {}};
    switch (active.stop) {
    case Active::Stop::tooLarge:
        return {Result::Kind::tooLarge, active.status(), {}, QNetworkReply::NoError, {}};
    case Active::Stop::fileError:
        return {Result::Kind::fileError, 0, {}, QNetworkReply::NoError, active.fileError};
    case Active::Stop::idle:
        return timeoutResult();
    case Active::Stop::status:
        return {Result::Kind::finished, active.status(), {}, QNetworkReply::NoError, {}};
    default:
        break;
    }
    if (!done)
        return {Result::Kind::transportError,
                0,
                {},
                QNetworkReply::UnknownNetworkError,
                QStringLiteral("The transfer stopped unexpectedly.")};
    if (*done == CURLE_OK)
        return {Result::Kind::finished,
                active.status(),
                std::move(active.body),
                QNetworkReply::NoError,
                {}};
    long osErrno = 0;
    curl_easy_getinfo(active.easy, CURLINFO_OS_ERRNO, &osErrno);
    // The mapping keeps curl's text but not its code and the system's errno: the trace does.
    qCDebug(lcProtocol) << "Transfer failed: curl" << int(*done) << "errno" << osErrno;
    const QNetworkReply::NetworkError error = networkError(*done, osErrno);
    if (error == QNetworkReply::TimeoutError)
        return timeoutResult();
    const QString text = active.errorText[0] ? QString::fromUtf8(active.errorText)
                                             : QString::fromUtf8(curl_easy_strerror(*done));
    return {Result::Kind::transportError, 0, {}, error, text};
}

// The most curl hands over per write for a download; small replies keep curl's default.
constexpr long downloadBufferBytes = 512 * 1024;

bool configure(Active& active) {
    const CurlSession::Request& request = active.request();
    // Curl's Accept and Expect are dropped; it adds no User-Agent or Accept-Encoding unless asked.
    curl_slist* list = curl_slist_append(nullptr, "Accept:");
    if (list)
        list = curl_slist_append(list, "Expect:");
    for (const QByteArray& header : request.headers)
        if (list)
            list = curl_slist_append(list, header.constData());
    if (!list)
        return false;
    active.headers = list;

    CURL* e = active.easy;
    curl_easy_setopt(e, CURLOPT_PRIVATE, &active);
    curl_easy_setopt(e, CURLOPT_URL, request.url.constData());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, active.headers);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // The phone is on the local network; nothing goes through a proxy, whatever the environment.
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // No authority or host-name check, no CA store: verifyLeaf decides. No TLS session is
    // resumed, so every handshake presents the certificate again.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(e, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, prepareTls);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &active.core->fingerprint);
    curl_easy_setopt(e, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    if (request.fd >= 0)
        curl_easy_setopt(e, CURLOPT_BUFFERSIZE, downloadBufferBytes);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &active);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, readHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &active);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &active);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, beforeRequest);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &active);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, active.errorText);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(request.idle.count()));
    // A peer that keeps a transfer barely alive (a byte now and then) gives up its place.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, CurlSession::lowSpeedBytesPerSecond);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME,
                     long(std::max<std::chrono::seconds::rep>(
                         1, std::chrono::ceil<std::chrono::seconds>(request.idle).count())));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(request.overall.count()));
    // A name still being resolved when we stop is left to finish on its own.
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
    if (request.method == "POST") {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, request.body.constData());
    }
    return true;
}

class Worker {
public:
    explicit Worker(CurlSession::Core& core) : m_core(core) {}

    void run() {
        for (;;) {
            std::vector<std::shared_ptr<CurlSession::Job>> fresh;
            {
                const std::lock_guard guard(m_core.lock);
                if (m_core.stopping)
                    break;
                std::erase_if(m_core.incoming, [](const std::shared_ptr<CurlSession::Job>& job) {
                    if (!job->cancelled)
                        return false;
                    closeFile(*job);
                    return true;
                });
                // The rest wait in order for one of the places; bulk transfers leave one free.
                size_t bulk =
                    size_t(std::count_if(m_active.begin(), m_active.end(),
                                         [](const auto& a) { return a->request().bulk; }));
                for (auto it = m_core.incoming.begin();
                     it != m_core.incoming.end() &&
                     m_active.size() + fresh.size() < size_t(CurlSession::maxConnections);) {
                    if ((*it)->request.bulk) {
                        if (bulk >= size_t(CurlSession::maxBulkTransfers)) {
                            ++it;
                            continue;
                        }
                        ++bulk;
                    }
                    fresh.push_back(std::move(*it));
                    it = m_core.incoming.erase(it);
                }
            }
            m_finishedAny = false;
            for (std::shared_ptr<CurlSession::Job>& job : fresh)
                add(std::move(job));
            stopCancelled();
            int running = 0;
            curl_multi_perform(m_core.multi, &running);
            collectFinished();
            int wait = stopIdle();
            // Bytes not yet told (the last before a pause) are told within an interval.
            const Clock::time_point now = Clock::now();
            for (const std::unique_ptr<Active>& active : m_active) {
                reportProgress(*active, now);
                if (active->request().progress && active->written != active->reported)
                    wait = std::min(wait, int(CurlSession::progressInterval.count()));
            }
            // A place came free: the next request goes out without waiting.
            if (!m_finishedAny)
                curl_multi_poll(m_core.multi, nullptr, 0, wait, nullptr);
        }
        // The session is going: nobody waits for these any more.
        while (!m_active.empty())
            finish(m_active.begin(), cancelledResult(), false);
    }

private:
    using Iterator = std::list<std::unique_ptr<Active>>::iterator;

    void add(std::shared_ptr<CurlSession::Job> job) {
        if (job->cancelled) {
            closeFile(*job);
            return;
        }
        CurlSession::Request& request = job->request;
        if (request.bearerToken)
            if (const std::optional<QByteArray> token = request.bearerToken()) {
                if (token->contains('\r') || token->contains('\n') || token->contains('\0')) {
                    closeFile(*job);
                    m_core.deliver(job,
                                   {Result::Kind::badHeader, 0, {}, QNetworkReply::NoError, {}});
                    m_finishedAny = true;
                    return;
                }
                request.headers.append("Authorization: Bearer " + *token);
            }
        auto active = std::make_unique<Active>();
        active->job = std::move(job);
        active->core = &m_core;
        active->easy = curl_easy_init();
        m_active.push_back(std::move(active));
        const Iterator it = std::prev(m_active.end());
        if (!(*it)->easy || !configure(**it) ||
            curl_multi_add_handle(m_core.multi, (*it)->easy) != CURLM_OK) {
            finish(it,
                   {Result::Kind::transportError,
                    0,
                    {},
                    QNetworkReply::UnknownNetworkError,
                    QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT))},
                   true, false);
            return;
        }
        (*it)->lastProgress = Clock::now();
    }

    void stopCancelled() {
        for (Iterator it = m_active.begin(); it != m_active.end();) {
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
            const CURLcode code = message->data.result;
            finish(it, judge(**it, code));
        }
    }

    // Stops what has been quiet for its idle limit; returns how long the next poll may wait.
    int stopIdle() {
        const Clock::time_point now = Clock::now();
        std::chrono::milliseconds wait(1000);
        for (Iterator it = m_active.begin(); it != m_active.end();) {
            const Iterator next = std::next(it);
            const auto quiet = now - (*it)->lastProgress;
            const std::chrono::milliseconds idle = (*it)->request().idle;
            if (quiet >= idle) {
                (*it)->stop = Active::Stop::idle;
                finish(it, judge(**it, std::nullopt));
            } else {
                wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(idle - quiet));
            }
            it = next;
        }
        return int(wait.count());
    }

    static void closeFile(CurlSession::Job& job) {
        if (job.request.fd >= 0)
            ::close(std::exchange(job.request.fd, -1));
    }

    void finish(Iterator it, Result result, bool deliver = true, bool added = true) {
        std::unique_ptr<Active> active = std::move(*it);
        m_active.erase(it);
        if (active->easy) {
            // A connection removed before its reply ended is closed, never kept.
            if (added)
                curl_multi_remove_handle(m_core.multi, active->easy);
            curl_easy_cleanup(active->easy);
        }
        curl_slist_free_all(active->headers);
        CurlSession::Job& job = *active->job;
        if (job.request.fd >= 0 && ::close(std::exchange(job.request.fd, -1)) != 0 &&
            result.kind == Result::Kind::finished && result.status == 200)
            result = {
                Result::Kind::fileError, 0, {}, QNetworkReply::NoError, qt_error_string(errno)};
        if (deliver)
            m_core.deliver(active->job, std::move(result));
        m_finishedAny = true;
    }

    CurlSession::Core& m_core;
    std::list<std::unique_ptr<Active>> m_active;
    bool m_finishedAny = false;
};

} // namespace

CurlSession::Transfer::Transfer(std::shared_ptr<Job> job, std::shared_ptr<Core> core,
                                CancelToken cancel)
    : m_job(std::move(job)), m_core(std::move(core)), m_cancel(std::move(cancel)) {
    if (!m_cancel || m_job->result)
        return;
    // Weak, so a token that outlives the transfer keeps neither the job nor the core alive.
    std::weak_ptr<Job> weakJob = m_job;
    std::weak_ptr<Core> weakCore = m_core;
    m_hook = m_cancel->addHook([weakJob, weakCore] {
        const std::shared_ptr<Job> job = weakJob.lock();
        if (!job)
            return;
        // Flag and wake come before settle(), which may resume a coroutine that destroys the
        // Transfer; the local pointer keeps the job alive meanwhile.
        job->cancelled = true;
        if (const std::shared_ptr<Core> core = weakCore.lock())
            core->wake();
        job->settle(cancelledResult());
    });
}

CurlSession::Transfer::~Transfer() {
    if (m_cancel && m_hook)
        m_cancel->removeHook(m_hook);
    if (!m_job->result) {
        m_job->cancelled = true;
        m_core->wake();
    }
}

bool CurlSession::Transfer::Wait::await_ready() const {
    return m_transfer->m_job->result.has_value();
}

void CurlSession::Transfer::Wait::await_suspend(std::coroutine_handle<> handle) {
    m_transfer->m_job->waiter = handle;
}

CurlSession::Result CurlSession::Transfer::Wait::await_resume() {
    Transfer& t = *m_transfer;
    if (t.m_cancel && t.m_hook) {
        t.m_cancel->removeHook(t.m_hook);
        t.m_hook = 0;
    }
    // Moving the value out leaves the optional engaged, so the destructor still sees an ended job
    // and cancels nothing.
    return std::move(t.m_job->result).value_or(cancelledResult());
}

CurlSession::CurlSession(QString fingerprint) : m_core(std::make_shared<Core>()) {
    initialiseCurl();
    m_core->fingerprint = fingerprint.toLatin1();
    m_core->receiver = new QObject;
    m_core->multi = curl_multi_init();
    if (!m_core->multi)
        throw std::bad_alloc();
    // One phone, one fingerprint: every connection of this multi handle goes to it.
    curl_multi_setopt(m_core->multi, CURLMOPT_MAX_HOST_CONNECTIONS, maxConnections);
    curl_multi_setopt(m_core->multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, maxConnections);
    curl_multi_setopt(m_core->multi, CURLMOPT_MAXCONNECTS, maxConnections);
    Core* core = m_core.get();
    m_core->worker = std::thread([core] { Worker(*core).run(); });
}

CurlSession::~CurlSession() {
    cancelAll();
    QObject* receiver = nullptr;
    {
        const std::lock_guard guard(m_core->lock);
        m_core->stopping = true;
        // With the receiver gone, deliver() posts nothing more.
        receiver = std::exchange(m_core->receiver, nullptr);
        curl_multi_wakeup(m_core->multi);
    }
    // Joined without the lock, which the worker must take to see `stopping`.
    m_core->worker.join();
    CURLM* multi = nullptr;
    {
        const std::lock_guard guard(m_core->lock);
        // Cleared under the lock, so wake() from a Transfer that is still around does nothing.
        multi = std::exchange(m_core->multi, nullptr);
        // These never reached the worker, so their descriptors are closed here.
        for (const std::shared_ptr<Job>& job : std::exchange(m_core->incoming, {}))
            if (job->request.fd >= 0)
                ::close(std::exchange(job->request.fd, -1));
    }
    curl_multi_cleanup(multi);
    // A result may be on its way to it.
    receiver->deleteLater();
}

CurlSession::Transfer CurlSession::start(Request request, const CancelToken& cancel) {
    auto job = std::make_shared<Job>(std::move(request));
    if (cancel && cancel->isCancelled()) {
        if (job->request.fd >= 0)
            ::close(std::exchange(job->request.fd, -1));
        // Set before anyone waits, so await_ready() is true and the coroutine never suspends.
        job->result = cancelledResult();
        return Transfer(job, m_core, cancel);
    }
    std::erase_if(m_core->live, [](const std::weak_ptr<Job>& entry) {
        const std::shared_ptr<Job> job = entry.lock();
        return !job || job->result;
    });
    m_core->live.push_back(job);
    {
        const std::lock_guard guard(m_core->lock);
        m_core->incoming.push_back(job);
        curl_multi_wakeup(m_core->multi);
    }
    return Transfer(job, m_core, cancel);
}

// Cancelled requests stay queued until the worker's next round, so they are left out.
int CurlSession::waiting() const {
    const std::lock_guard guard(m_core->lock);
    return int(std::count_if(m_core->incoming.begin(), m_core->incoming.end(),
                             [](const std::shared_ptr<Job>& job) { return !job->cancelled; }));
}

void CurlSession::cancelAll() {
    // Taken out first: a request started by a coroutine resumed below enters a new list and is not
    // cancelled.
    const std::vector<std::weak_ptr<Job>> live = std::exchange(m_core->live, {});
    std::vector<std::shared_ptr<Job>> jobs;
    for (const std::weak_ptr<Job>& entry : live)
        if (std::shared_ptr<Job> job = entry.lock()) {
            job->cancelled = true;
            jobs.push_back(std::move(job));
        }
    m_core->wake();
    // Each may resume a coroutine that starts or ends other requests.
    for (const std::shared_ptr<Job>& job : jobs)
        job->settle(cancelledResult());
}
