#pragma once

#include "protocol/Cancellation.h"
#include "protocol/ConnectionLanes.h"
#include "protocol/Errors.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

// The HTTPS connections of one phone: one libcurl multi handle driven by one worker thread. Every
// connection is pinned inside the TLS handshake (the leaf's DER hashed in OpenSSL's verify
// callback), so no request byte ever reaches a certificate that did not pass; connections are
// kept alive and reused only within these connections. At most `maxConnections` requests run at
// once (and the multi handle opens no more connections than that); the rest wait, each in its
// lane (ConnectionLanes: interactive requests and thumbnails each keep a place, originals take at
// most two) in order of start(), and the worker sends the next as soon as its lane may start one.
// A transfer slower than `lowSpeedBytesPerSecond` for its idle time fails as timedOut.
//
// HTTP/1.1 only; no proxy, no cookies, no redirects followed, no compression asked for, and no
// header beyond what the request carries and what HTTP needs (Host, Content-Length). A reply
// asking for an authentication scheme the client could answer (Basic, Digest, NTLM, Negotiate)
// is refused like a cancellation; any other 401 is returned as a status.
//
// Results come back on the thread that made the connections (the main thread).
//
// libcurl and OpenSSL are reached through the transport module (CurlTransport.h), loaded with the
// first phone's connections. Without it every request fails at once as a transportError saying so.
struct CurlTransportLoad;

class CurlConnections {
public:
    using Lane = ConnectionLanes::Lane;
    static constexpr long maxConnections = ConnectionLanes::places;
    static constexpr long lowSpeedBytesPerSecond = 1024;

    struct Result;
    struct Request {
        QByteArray url;
        QByteArray method; // GET or POST
        QByteArray body;
        QList<QByteArray> headers; // complete "Name: value" lines
        // Asked on the worker as the request leaves the queue, so it carries the token held then
        // (or none). A token that would end the header line fails the request as badHeader.
        std::function<std::optional<QByteArray>()> bearerToken;
        // Waits for a place its lane may take, behind the earlier requests of the same lane only.
        Lane lane = Lane::interactive;
        std::chrono::milliseconds idle{20000};
        std::chrono::milliseconds overall{1800000};
        // A body read into memory: more than this (announced or received) fails as tooLarge.
        qint64 maxBodyBytes = 0;
        // A download: the body of a 200 reply goes into this descriptor (taken over, closed by
        // the worker), never more than maxFileBytes of it; any other status is not read. A thread
        // of the download's own writes it while the worker receives, and the result comes once
        // every byte is written.
        int fd = -1;
        qint64 maxFileBytes = 0;
        // A download's bytes written so far, called on the connections' thread at most every
        // progressInterval (and never after the result), so watching costs the transfer nothing.
        std::function<void(qint64 written)> progress;
        // Called on the worker thread with a finished reply (any status) just before it is handed
        // to the connections' thread, so its decoding can start without waiting for that thread.
        std::function<void(const Result&)> arrived;
    };

    static constexpr std::chrono::milliseconds progressInterval{250};

    struct Result {
        enum class Kind {
            finished,
            cancelled,       // cancel(), close(), the token, or a refused challenge
            identityRefused, // the certificate does not carry the pinned fingerprint
            timedOut,
            tooLarge,
            transportError,
            fileError,
            badHeader,
        };
        Kind kind = Kind::cancelled;
        long status = 0;
        QByteArray body;
        QString text;
        // What happened, for a result that becomes a TransportError.
        TransportError::Kind failure = TransportError::Kind::other;
    };

    struct Job;
    struct Core;

    // One request on its way; co_await result() yields its Result on the connections' thread.
    // Destroying it before the result came cancels the request.
    class Transfer {
    public:
        Transfer(std::shared_ptr<Job> job, std::shared_ptr<Core> core, CancelToken cancel);
        ~Transfer();
        Transfer(const Transfer&) = delete;
        Transfer& operator=(const Transfer&) = delete;

        // co_await transfer.result(): the awaitable refers to this object, which stays put.
        class Wait {
        public:
            explicit Wait(Transfer* transfer) : m_transfer(transfer) {}
            bool await_ready() const;
            void await_suspend(std::coroutine_handle<> handle);
            Result await_resume();

        private:
            Transfer* m_transfer;
        };
        [[nodiscard]] Wait result() { return Wait(this); }

    private:
        std::shared_ptr<Job> m_job;
        std::shared_ptr<Core> m_core;
        CancelToken m_cancel;
        int m_hook = 0;
    };

    // On the program's transport module.
    explicit CurlConnections(QString fingerprint);
    // On `transport`, which outlives the connections.
    CurlConnections(QString fingerprint, const CurlTransportLoad& transport);
    ~CurlConnections();
    CurlConnections(const CurlConnections&) = delete;
    CurlConnections& operator=(const CurlConnections&) = delete;

    [[nodiscard]] Transfer start(Request request, const CancelToken& cancel);
    // Every transfer in flight or waiting ends at once as cancelled.
    void cancelAll();
    // Requests waiting for a place.
    [[nodiscard]] int waiting() const;

private:
    std::shared_ptr<Core> m_core;
};
