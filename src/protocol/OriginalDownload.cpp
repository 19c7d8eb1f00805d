/*
 * Downloads one URL into an open file descriptor on a worker thread and hands the result to a
 * coroutine on the owner's thread. Awaiting calls start(), which launches work(); there
 * runTransfer() drives curl while the callbacks note in a Transfer why they stopped it, and
 * judge() turns that into an Outcome. The worker posts the Outcome as a queued call to the
 * receiver, where Shared::settle() stores it and resumes the waiter. The two threads meet in
 * Shared, and the descriptor belongs to the worker once start() has passed it on.
 */
#include "protocol/OriginalDownload.h"

#include "protocol/CertificatePin.h"
#include "protocol/Errors.h"

#include <QSslCertificate>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <curl/curl.h>
#include <mutex>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

struct OriginalDownload::Shared {
    // Atomic because the transfer loop and curl's callbacks read it without taking the lock.
    std::atomic<bool> cancelled{false};
    std::mutex lock;
    // Under `lock`: the worker's multi handle while it may be woken, and where its result goes
    // while someone waits for it.
    CURLM* multi = nullptr;
    QObject* receiver = nullptr;

    // Awaiting thread only.
    std::coroutine_handle<> waiter;
    std::optional<Outcome> outcome;

    // Ends the wait with `result` unless it already ended.
    void settle(Outcome result) {
        // The first result wins: once cancel() has settled the wait, the worker's own Outcome
        // still arrives later and is dropped here.
        if (outcome)
            return;
        outcome = std::move(result);
        // The outcome is stored before this, as await_resume() reads it. The waiter is emptied
        // before resuming, and no member may be touched afterwards, because the resumed coroutine
        // may destroy the download.
        if (const std::coroutine_handle<> handle = std::exchange(waiter, {}))
            handle.resume();
    }

    void stopWorker() {
        // Set before taking the lock. runTransfer() publishes its handle under the same lock and
        // checks the flag afterwards, so a cancel either finds a handle to wake or is noticed at
        // the top of the loop.
        cancelled = true;
        const std::lock_guard guard(lock);
        if (multi)
            curl_multi_wakeup(multi);
    }
};

namespace {

using Clock = std::chrono::steady_clock;
using Outcome = OriginalDownload::Outcome;

Outcome cancelledOutcome() {
    return {Outcome::Kind::cancelled, 0, QNetworkReply::OperationCanceledError, {}};
}

Outcome transportOutcome(QNetworkReply::NetworkError error, QString text) {
    return {Outcome::Kind::transportError, 0, error, std::move(text)};
}

Outcome timeoutOutcome() {
    return transportOutcome(QNetworkReply::TimeoutError, QStringLiteral("The request timed out."));
}

// libcurl's global set-up is not thread-safe: done once, from the first client's thread.
void initialiseCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The state of one transfer on the worker thread; the callbacks get it as their user data.
struct Transfer {
    // Why a callback or the loop ended the transfer. Curl's own code for a rejected write cannot
    // tell a full disk from an unwanted status, so judge() looks here first.
    enum class Stop { none, cancelled, refused, status, fileError, idle };

    OriginalDownload::Shared* shared = nullptr;
    CURL* easy = nullptr;
    int fd = -1;
    QString fingerprint;
    Clock::time_point lastProgress = Clock::now();
    // Byte counts from the last onProgress() call that showed movement. Curl also calls it when
    // nothing has moved, and only a change may restart the idle clock.
    curl_off_t seenDown = 0;
    curl_off_t seenUp = 0;
    Stop stop = Stop::none;
    bool pinRefused = false;
    QString fileError;
    // Starts empty so that judge() can tell whether curl wrote a message. Curl keeps the pointer,
    // so the buffer must stay in place during the transfer.
    char errorText[CURL_ERROR_SIZE] = {};

    // Gives 0 as long as no response status has been received.
    [[nodiscard]] long status() const {
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }
};

// Replaces OpenSSL's chain verification: the leaf's fingerprint is all that counts. Failing here
// fails the handshake, so the request is never sent.
int verifyLeaf(X509_STORE_CTX* store, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    unsigned char* der = nullptr;
    // With a null der, i2d_X509 allocates the buffer and returns its length. A missing leaf or a
    // failed encoding leaves length at or below zero and ends in refusal.
    const int length = leaf ? i2d_X509(leaf, &der) : -1;
    bool accepted = false;
    if (length > 0) {
        const QSslCertificate certificate(QByteArray(reinterpret_cast<const char*>(der), length),
                                          QSsl::Der);
        accepted = CertificatePin::matches(certificate, transfer->fingerprint);
    }
    OPENSSL_free(der);
    if (!accepted) {
        // Lets judge() report a cancellation; from curl's code alone this would look like an
        // ordinary handshake failure.
        transfer->pinRefused = true;
        X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
    }
    X509_STORE_CTX_set_error(store, X509_V_OK);
    return 1;
}

// Curl calls this with the context for the connection before the handshake starts. The user
// pointer is the Transfer, passed on so that verifyLeaf() can reach the fingerprint.
CURLcode prepareTls(CURL*, void* sslContext, void* user) {
    auto* context = static_cast<SSL_CTX*>(sslContext);
    // A verification failure only aborts the handshake in this mode.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(context, verifyLeaf, user);
    return CURLE_OK;
}

size_t writeBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->shared->cancelled) {
        transfer->stop = Transfer::Stop::cancelled;
        return CURL_WRITEFUNC_ERROR;
    }
    // Another status is judged without its body: no need to read it.
    if (transfer->status() != 200) {
        transfer->stop = Transfer::Stop::status;
        return CURL_WRITEFUNC_ERROR;
    }
    const size_t length = size * count;
    // A short write (the disk filling up) is retried, so the next one reports why.
    for (size_t written = 0; written < length;) {
        // A write may take only part of the chunk: of 1000 bytes, 600 may go first, and the next
        // round writes the other 400 from data + 600.
        const ssize_t step = ::write(transfer->fd, data + written, length - written);
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0) {
            // A write that returns 0 sets no errno, so it is reported as a full disk.
            transfer->fileError = qt_error_string(step < 0 ? errno : ENOSPC);
            transfer->stop = Transfer::Stop::fileError;
            return CURL_WRITEFUNC_ERROR;
        }
        written += size_t(step);
    }
    // Taken after the write, so time spent on a slow disk does not count as silence from the
    // network.
    transfer->lastProgress = Clock::now();
    return length;
}

size_t readHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t length = size * count;
    // A server asking for HTTP authentication is not the phone.
    static constexpr QLatin1String challenge("www-authenticate:");
    // Compares at most the first 17 characters, the length of the challenge, so "WWW-Authenticate:
    // Basic" matches while a shorter line cannot. The header counts only together with status 401.
    if (QLatin1String(data, qsizetype(std::min(length, size_t(challenge.size()))))
                .compare(challenge, Qt::CaseInsensitive) == 0 &&
        transfer->status() == 401) {
        transfer->stop = Transfer::Stop::refused;
        return CURL_WRITEFUNC_ERROR;
    }
    transfer->lastProgress = Clock::now();
    return length;
}

// Curl calls this regularly even when no data flows, which makes it a place to notice a cancel. A
// non-zero return aborts the transfer.
int onProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->shared->cancelled)
        return 1;
    if (down != transfer->seenDown || up != transfer->seenUp) {
        transfer->seenDown = down;
        transfer->seenUp = up;
        transfer->lastProgress = Clock::now();
    }
    return 0;
}

// Connected and pinned: the idle clock starts again for the request itself.
int beforeRequest(void* user, char*, char*, int, int) {
    static_cast<Transfer*>(user)->lastProgress = Clock::now();
    return CURL_PREREQFUNC_OK;
}

QNetworkReply::NetworkError networkError(CURLcode code, long osErrno) {
    switch (code) {
    case CURLE_COULDNT_CONNECT:
        // A failed connection without an errno counts as refused; another errno, such as
        // EHOSTUNREACH, becomes the unknown network error.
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

// What the transfer came to, once curl is done with it (or was stopped).
Outcome judge(const Transfer& transfer, std::optional<CURLcode> done) {
    // Cancellation is checked first and wins even over a transfer that completed. A refused
    // certificate or challenge gives the same Outcome, so the caller cannot tell them apart.
    if (transfer.shared->cancelled || transfer.stop == Transfer::Stop::cancelled ||
        transfer.pinRefused || transfer.stop == Transfer::Stop::refused)
        return cancelledOutcome();
    switch (transfer.stop) {
    case Transfer::Stop::fileError:
        return {Outcome::Kind::fileError, 0, QNetworkReply::NoError, transfer.fileError};
    case Transfer::Stop::idle:
        return timeoutOutcome();
    case Transfer::Stop::status:
        // A 404 with a body ends here, because writeBody() stopped it and curl reports a write
        // error. A 404 without a body ends with CURLE_OK below and gives the same Outcome.
        return {Outcome::Kind::finished, transfer.status(), QNetworkReply::NoError, {}};
    default:
        break;
    }
    // Without a completion message the loop must have ended on a failing multi call.
    if (!done)
        return transportOutcome(QNetworkReply::UnknownNetworkError,
                                QStringLiteral("The transfer stopped unexpectedly."));
    if (*done == CURLE_OK)
        return {Outcome::Kind::finished, transfer.status(), QNetworkReply::NoError, {}};
    long osErrno = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_OS_ERRNO, &osErrno);
    const QNetworkReply::NetworkError error = networkError(*done, osErrno);
    if (error == QNetworkReply::TimeoutError)
        return timeoutOutcome();
    const QString text = transfer.errorText[0] ? QString::fromUtf8(transfer.errorText)
                                               : QString::fromUtf8(curl_easy_strerror(*done));
    return transportOutcome(error, text);
}

struct EasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

Outcome runTransfer(OriginalDownload::Shared& shared, const OriginalDownload::Request& request,
                    int fd) {
    const std::unique_ptr<CURL, EasyCleanup> easy(curl_easy_init());
    const std::unique_ptr<CURLM, MultiCleanup> multi(curl_multi_init());
    if (!easy || !multi)
        return transportOutcome(QNetworkReply::UnknownNetworkError,
                                QString::fromUtf8(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
    Transfer transfer;
    transfer.shared = &shared;
    transfer.easy = easy.get();
    transfer.fd = fd;
    transfer.fingerprint = request.fingerprint;

    // Only our own header; curl's Accept is dropped, and it adds no User-Agent or
    // Accept-Encoding unless asked.
    curl_slist* list = curl_slist_append(nullptr, "Accept:");
    if (list && !request.authorization.isEmpty())
        list = curl_slist_append(list, ("Authorization: " + request.authorization).constData());
    const std::unique_ptr<curl_slist, ListCleanup> headers(list);
    if (!headers)
        return transportOutcome(QNetworkReply::UnknownNetworkError,
                                QString::fromUtf8(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));

    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, request.url.constData());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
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
    // The callbacks share this one local Transfer. They run on this thread while curl is driven
    // from here, so its fields need no lock.
    curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &transfer);
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, OriginalDownload::bufferBytes);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, readHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
    // Curl calls the progress function only with this set to 0.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, beforeRequest);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, transfer.errorText);
    // The connect phase, including name lookup and TLS handshake, may last as long as one idle
    // period; the overall limit covers the whole transfer.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(request.idle.count()));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(request.overall.count()));
    // A name still being resolved when we stop is left to finish on its own.
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);

    if (curl_multi_add_handle(multi.get(), e) != CURLM_OK)
        return transportOutcome(QNetworkReply::UnknownNetworkError,
                                QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT)));
    {
        const std::lock_guard guard(shared.lock);
        shared.multi = multi.get();
    }
    // Restarts the clock so that the set-up above does not count as idle time.
    transfer.lastProgress = Clock::now();
    for (int running = 1;;) {
        if (shared.cancelled) {
            transfer.stop = Transfer::Stop::cancelled;
            break;
        }
        // When running drops to 0 the transfer is over, well or badly; the message queue read
        // below says which.
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK || !running)
            break;
        const auto quiet = Clock::now() - transfer.lastProgress;
        if (quiet >= request.idle) {
            transfer.stop = Transfer::Stop::idle;
            break;
        }
        // Rounded up, so that a remainder of 0.4 ms waits 1 ms instead of polling with 0 in a busy
        // loop. With idle at 30 s and 29.7 s quiet the wait is 300 ms; longer remainders are
        // capped at 1000 ms.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(request.idle - quiet);
        if (curl_multi_poll(multi.get(), nullptr, 0, int(std::min<qint64>(left.count(), 1000)),
                            nullptr) != CURLM_OK)
            break;
    }
    {
        // Must happen before the multi handle is cleaned up on return, or stopWorker() could wake
        // a handle that no longer exists.
        const std::lock_guard guard(shared.lock);
        shared.multi = nullptr;
    }
    std::optional<CURLcode> done;
    int queued = 0;
    // The result is copied out because the message does not survive curl_multi_remove_handle().
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued))
        if (message->msg == CURLMSG_DONE)
            done = message->data.result;
    Outcome outcome = judge(transfer, done);
    curl_multi_remove_handle(multi.get(), e);
    return outcome;
}

void work(std::shared_ptr<OriginalDownload::Shared> shared, OriginalDownload::Request request,
          int fd) {
    Outcome outcome = runTransfer(*shared, request, fd);
    // Closing can bring up a write error that was held back, which turns a 200 into a file error.
    // For other statuses nothing was written, so the status stands.
    if (::close(fd) != 0 && outcome.kind == Outcome::Kind::finished && outcome.status == 200)
        outcome = {Outcome::Kind::fileError, 0, QNetworkReply::NoError, qt_error_string(errno)};
    // Held across the check and the post: the destructor clears receiver under the same lock, so
    // the receiver cannot go away in between.
    const std::lock_guard guard(shared->lock);
    if (!shared->receiver)
        return;
    // Queued, so settle() runs on the receiver's thread. The lambda holds its own reference to
    // Shared and works even if the download is gone by then.
    QMetaObject::invokeMethod(
        shared->receiver,
        [shared, outcome = std::move(outcome)]() mutable { shared->settle(std::move(outcome)); },
        Qt::QueuedConnection);
}

} // namespace

OriginalDownload::OriginalDownload(Request request, const CancelToken& cancel)
    : m_request(std::move(request)), m_shared(std::make_shared<Shared>()), m_cancel(cancel),
      m_receiver(new QObject) {
    initialiseCurl();
    // No lock is needed yet, as the worker does not exist.
    m_shared->receiver = m_receiver;
    if (m_cancel) {
        // The hook holds a guarded pointer, which becomes null when the download is destroyed,
        // rather than a plain this.
        QPointer<OriginalDownload> self = this;
        m_cancelHook = m_cancel->addHook([self] {
            if (self)
                self->cancel();
        });
    }
}

OriginalDownload::~OriginalDownload() {
    // Removed first, so that the token does not call into an object being taken apart.
    if (m_cancel && m_cancelHook)
        m_cancel->removeHook(m_cancelHook);
    {
        const std::lock_guard guard(m_shared->lock);
        // From here the worker posts nothing more. A result already posted still reaches settle(),
        // but with the waiter cleared below it resumes nobody.
        m_shared->receiver = nullptr;
    }
    m_shared->waiter = {};
    m_shared->stopWorker();
    // Comes after stopWorker(), or this would block until the transfer ended by itself. The lock
    // is already released, as the worker needs it to finish.
    if (m_worker.joinable())
        m_worker.join();
    // Still set only if start() never took the descriptor.
    if (m_request.fd >= 0)
        ::close(m_request.fd);
    m_receiver->deleteLater();
}

void OriginalDownload::cancel() {
    m_shared->stopWorker();
    // May resume the waiting coroutine, which may destroy this object: nothing after it.
    m_shared->settle(cancelledOutcome());
}

void OriginalDownload::start() {
    // A worker stays joinable until the destructor joins it, and the descriptor is -1 after the
    // first attempt, so awaiting again starts no second transfer.
    if (m_worker.joinable() || m_request.fd < 0)
        return;
    // Ownership leaves m_request here. The copy of the request given to the worker carries -1, and
    // the real descriptor travels as its own argument.
    const int fd = std::exchange(m_request.fd, -1);
    try {
        m_worker = std::thread(work, m_shared, m_request, fd);
    } catch (const std::system_error& error) {
        ::close(fd);
        // Stored directly rather than through settle(), as no waiter is registered yet;
        // await_suspend() finds it right after start() returns.
        m_shared->outcome = transportOutcome(QNetworkReply::UnknownNetworkError,
                                             QString::fromLocal8Bit(error.what()));
    }
}

bool OriginalDownload::Wait::await_ready() const {
    return m_download->m_shared->outcome.has_value();
}

bool OriginalDownload::Wait::await_suspend(std::coroutine_handle<> handle) {
    m_download->start();
    // Returning false resumes the coroutine at once, with the error from a thread that could not
    // be started.
    if (m_download->m_shared->outcome)
        return false;
    // Setting the waiter after start() loses no result: the worker's Outcome comes as a queued
    // call on this thread and cannot run before control returns to the event loop.
    m_download->m_shared->waiter = handle;
    return true;
}

long OriginalDownload::Wait::await_resume() {
    // Falls back to a cancellation if the coroutine is resumed with no outcome stored.
    Outcome outcome = std::move(m_download->m_shared->outcome).value_or(cancelledOutcome());
    switch (outcome.kind) {
    case Outcome::Kind::finished:
        return outcome.status;
    case Outcome::Kind::cancelled:
        throw TransportError::cancelled();
    case Outcome::Kind::fileError:
        throw FileError(outcome.text);
    case Outcome::Kind::transportError:
        break;
    }
    throw TransportError(outcome.error, outcome.text);
}
