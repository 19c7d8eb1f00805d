#pragma once

#include "protocol/Phone.h"

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <atomic>
#include <memory>
#include <thread>

// A TLS server written straight on OpenSSL, on a thread of its own, for what QSslSocket cannot do:
// it offers only the protocol versions it is given (down to TLS 1.0, at security level 0), and on
// a connection's second and later requests it asks the client to handshake again (a TLS 1.2
// HelloRequest) before it answers. Every request gets 200 with `body`.
class RenegotiatingServer {
public:
    RenegotiatingServer(const QSslCertificate& certificate, const QSslKey& key, QByteArray body,
                        int minVersion, int maxVersion);
    ~RenegotiatingServer();
    RenegotiatingServer(const RenegotiatingServer&) = delete;
    RenegotiatingServer& operator=(const RenegotiatingServer&) = delete;

    [[nodiscard]] Phone phone() const;

    std::atomic<int> handshakes{0};       // first handshakes completed
    std::atomic<int> failedHandshakes{0}; // connections whose first handshake failed
    std::atomic<int> requests{0};         // request heads read
    std::atomic<int> helloRequests{0};    // renegotiations asked for
    std::atomic<int> renegotiations{0};   // renegotiations the client went through with

private:
    struct Context;
    void serve();
    void serveConnection(int fd);

    std::unique_ptr<Context> m_context;
    QByteArray m_body;
    int m_listener = -1;
    quint16 m_port = 0;
    QString m_fingerprint;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};
