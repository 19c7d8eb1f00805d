#pragma once

#include "protocol/Cancellation.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <thread>

// One GET of an original, run by libcurl on a thread of its own that writes the body straight
// into an open file. Qt's network stack hands every chunk of a reply from its thread to ours,
// which cost more CPU than the transfer itself for large files.
//
// The same rules as every other request: HTTP/1.1, no proxy, no cookies, no redirects followed,
// and a connection only to the certificate whose leaf hashes to the pinned fingerprint (refused
// in the handshake, before any request byte leaves). Only a 200 reply's body is written; any
// other status is returned without its body. An HTTP authentication challenge is refused like a
// wrong certificate.
//
// co_await finished() yields the status on the awaiting (main) thread or throws: the cancellation
// error (cancel(), the token, a refused certificate or challenge), TransportError, or FileError.
// A cancellation ends the wait at once; the worker lets go of its connection soon after, and
// destroying this object waits for that.
class OriginalDownload : public QObject {
public:
    struct Request {
        QByteArray url;
        QByteArray authorization; // the header's value, or empty for none
        QString fingerprint;
        int fd = -1; // taken over: closed by the worker
        std::chrono::milliseconds idle;
        std::chrono::milliseconds overall;
    };

    // The most curl hands over per write; also what one transfer keeps in memory.
    static constexpr long bufferBytes = 512 * 1024;

    OriginalDownload(Request request, const CancelToken& cancel);
    ~OriginalDownload() override;
    OriginalDownload(const OriginalDownload&) = delete;
    OriginalDownload& operator=(const OriginalDownload&) = delete;

    struct Outcome {
        enum class Kind { finished, cancelled, transportError, fileError };
        Kind kind = Kind::cancelled;
        long status = 0;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QString text;
    };

    // What the worker thread and the awaiting thread share; outlives whichever ends first.
    struct Shared;

    class Wait {
    public:
        explicit Wait(OriginalDownload* download) : m_download(download) {}
        bool await_ready() const;
        bool await_suspend(std::coroutine_handle<> handle);
        long await_resume();

    private:
        OriginalDownload* m_download;
    };

    // Starts the transfer (once) and waits for its status.
    [[nodiscard]] Wait finished() { return Wait(this); }
    void cancel();

private:
    void start();

    Request m_request;
    std::shared_ptr<Shared> m_shared;
    CancelToken m_cancel;
    int m_cancelHook = 0;
    // Receives the worker's result on this object's thread; deleted later, as a result may be
    // on its way to it when this object goes.
    QObject* m_receiver;
    std::thread m_worker;
};
