#pragma once

#include "protocol/Phone.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <functional>
#include <utility>

struct TestRequest {
    QByteArray method;
    QByteArray path;                       // with the query
    QHash<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
    bool closeAfterReply = false; // as the Connection header and the HTTP version ask
};

// Built as TestResponse{status, body, headers} (a constructor rather than an aggregate, so brace
// initialisation with fewer members does not trip -Wmissing-field-initializers); set the rest as
// members.
struct TestResponse {
    TestResponse(int status = 200, QByteArray body = {},
                 QList<std::pair<QByteArray, QByteArray>> headers = {})
        : status(status), body(std::move(body)), headers(std::move(headers)) {}

    int status = 200;
    QByteArray body;
    // Content-Length is added unless given here, or the reply is chunked.
    QList<std::pair<QByteArray, QByteArray>> headers;
    // Announce the full length but send this many bytes fewer, then close (or stall).
    qint64 truncateBy = 0;
    // Bytes of patternBytes() sent after `body`, streamed with flow control, so huge bodies cost
    // the server no memory.
    qint64 streamBytes = 0;
    // Chunked transfer encoding, no Content-Length. With streamEndless the body never ends.
    bool chunked = false;
    bool streamEndless = false;
    // Instead of closing after a truncated body, keep the connection open and send nothing more.
    bool stall = false;
    // The body one byte at a time, this many milliseconds apart.
    int dripMs = 0;

    // The generated body bytes at [offset, offset + length).
    [[nodiscard]] static QByteArray patternBytes(qint64 offset, qint64 length);
};

class TestConnection;

// Answers one request, now or later. Calling it after the connection is gone does nothing.
class TestResponder {
public:
    TestResponder() = default;
    void send(TestResponse response) const;

private:
    friend class TestConnection;
    TestResponder(TestConnection* connection, quint64 sequence);
    QPointer<TestConnection> m_connection;
    quint64 m_sequence = 0;
};

// A real HTTPS (HTTP/1.1, keep-alive) server on 127.0.0.1 with a self-signed certificate that
// names another host, recording what it receives.
class TestPhoneServer : public QObject {
    Q_OBJECT
public:
    explicit TestPhoneServer(QObject* parent = nullptr); // presents leaf A
    ~TestPhoneServer() override;

    void useChain(QList<QSslCertificate> chain, QSslKey key);
    // Accepted connections wait this long before the server answers their TLS handshake.
    void setHandshakeDelay(int milliseconds) { m_handshakeDelayMs = milliseconds; }
    bool listen();
    [[nodiscard]] quint16 port() const;
    // SHA-256 of the presented leaf's DER, lower-case hex.
    [[nodiscard]] QString fingerprint() const;
    [[nodiscard]] Phone phone(QString id = QStringLiteral("p1")) const;

    void setHandler(std::function<TestResponse(const TestRequest&)> handler);
    void setDeferredHandler(std::function<void(const TestRequest&, TestResponder)> handler);

    [[nodiscard]] QList<TestRequest> requests() const { return m_requests; }
    [[nodiscard]] int requestCount() const { return int(m_requests.size()); }
    // Most TLS connections open at the same time.
    [[nodiscard]] int peakConnections() const { return m_peakConnections; }
    [[nodiscard]] int openConnections() const { return m_openConnections; }
    // Most requests received and not yet answered at the same time.
    [[nodiscard]] int peakPendingRequests() const { return m_peakPending; }
    [[nodiscard]] int pendingRequests() const { return m_pending; }
    // Decrypted bytes received on all connections.
    [[nodiscard]] qint64 applicationBytesReceived() const { return m_bytesReceived; }
    // TLS handshakes completed, and TCP connections accepted (with or without a handshake).
    [[nodiscard]] int handshakeCount() const { return m_handshakes; }
    [[nodiscard]] int acceptedConnections() const { return m_accepted; }
    // Accepted connections whose handshake the server has begun answering, and of those the ones
    // whose handshake is over: completed, or ended by a close.
    [[nodiscard]] int startedHandshakes() const { return m_startedHandshakes; }
    [[nodiscard]] int settledHandshakes() const { return m_settledHandshakes; }
    void closeAllConnections();

signals:
    void requestReceived(const TestRequest& request);

private:
    friend class TestConnection;
    class Listener;

    void dispatch(const TestRequest& request, TestResponder responder);

    Listener* m_listener;
    QList<QSslCertificate> m_chain;
    QSslKey m_key;
    std::function<TestResponse(const TestRequest&)> m_handler;
    std::function<void(const TestRequest&, TestResponder)> m_deferredHandler;
    QList<TestRequest> m_requests;
    QList<QPointer<TestConnection>> m_connections;
    int m_openConnections = 0;
    int m_peakConnections = 0;
    int m_pending = 0;
    int m_peakPending = 0;
    int m_handshakes = 0;
    int m_accepted = 0;
    int m_startedHandshakes = 0;
    int m_settledHandshakes = 0;
    int m_handshakeDelayMs = 0;
    qint64 m_bytesReceived = 0;
};
