/*
 * Implements an HTTPS server on loopback that lives in the Qt event loop and answers with whatever
 * the test's handler returns. The listener wraps each accepted descriptor in a connection object,
 * which decrypts, parses requests into a queue and hands them to the server one by one. The
 * handler's response returns through a responder, at once or later, and is written in pieces as
 * the socket drains. Connections update the server's counters directly, so it all has to stay on
 * one thread.
 */
#include "support/TestPhoneServer.h"

#include "HttpRequestHead.h"
#include "support/TestCertificates.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

namespace {
// Plain bytes the server keeps queued on a socket before it waits for the peer to read.
constexpr qint64 writeWindow = 2 * 1024 * 1024;
// Eight chunks fill the write window.
constexpr qint64 writeChunk = 256 * 1024;
constexpr qsizetype maxHead = 64 * 1024;

// HTTP header names do not depend on case, so "Content-Length" set by a test is found as
// "content-length".
bool hasHeader(const QList<std::pair<QByteArray, QByteArray>>& headers, const QByteArray& name) {
    for (const auto& header : headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}
} // namespace

QByteArray TestResponse::patternBytes(qint64 offset, qint64 length) {
    // Byte i of a body is i % 251: a period that no power-of-two chunking lines up with.
    constexpr qint64 period = 251;
    constexpr qint64 span = 1024 * 1024;
    // One period longer than the largest piece, so a full piece can be copied from any starting
    // phase. Offset 1000 starts at 1000 % 251 = 247, and the bytes run 247, 248, 249, 250, 0 and
    // so on.
    static const QByteArray table = [] {
        QByteArray bytes(period + span, Qt::Uninitialized);
        for (qint64 i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i % period);
        return bytes;
    }();
    QByteArray bytes;
    bytes.reserve(length);
    while (length > 0) {
        const qint64 piece = std::min(length, span);
        bytes.append(table.constData() + offset % period, piece);
        offset += piece;
        length -= piece;
    }
    return bytes;
}

// One accepted connection: parses requests in order and answers them one at a time.
class TestConnection : public QObject {
public:
    TestConnection(TestPhoneServer* server, QSslSocket* socket)
        : QObject(server), m_server(server), m_socket(socket) {
        // The server owns the connection and the connection owns the socket, so deleting either
        // owner takes the rest along.
        socket->setParent(this);
        connect(socket, &QSslSocket::encrypted, this, [this] {
            m_encrypted = true;
            ++m_server->m_handshakes;
            ++m_server->m_settledHandshakes;
            ++m_server->m_openConnections;
            m_server->m_peakConnections =
                std::max(m_server->m_peakConnections, m_server->m_openConnections);
        });
        connect(socket, &QSslSocket::readyRead, this, &TestConnection::onReadyRead);
        // The write window counts plain and encrypted bytes, so progress in either buffer may make
        // room for more.
        connect(socket, &QSslSocket::bytesWritten, this, &TestConnection::pump);
        connect(socket, &QSslSocket::encryptedBytesWritten, this, &TestConnection::pump);
        connect(socket, &QSslSocket::disconnected, this, &TestConnection::finish);
        // Errors that leave the socket connected are ignored here. When `disconnected` comes as
        // well, finish() ignores the second call.
        connect(socket, &QSslSocket::errorOccurred, this, [this] {
            if (m_socket->state() == QAbstractSocket::UnconnectedState)
                finish();
        });
    }

    // Accepts one answer, and only for the request now being served. A second answer, or one for
    // request 3 while request 4 is waiting, is dropped without any effect.
    void respond(quint64 sequence, TestResponse response) {
        if (m_finished || !m_awaitingAnswer || sequence != m_sequence)
            return;
        m_awaitingAnswer = false;
        --m_server->m_pending;

        m_out = std::move(response);
        const qint64 fullLength = m_out.body.size() + m_out.streamBytes;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(m_out.status) +
                          (m_out.status == 200 ? " OK" : " Status") + "\r\n";
        for (const auto& [name, value] : m_out.headers)
            head += name + ": " + value + "\r\n";
        if (m_out.chunked)
            head += "Transfer-Encoding: chunked\r\n";
        else if (!hasHeader(m_out.headers, "content-length"))
            head += "Content-Length: " + QByteArray::number(fullLength) + "\r\n";
        head += "\r\n";
        m_socket->write(head);

        // Content-Length still announces the full length: a body of 100 with truncateBy 30
        // promises 100 bytes and sends 70. Chunked replies are not shortened, and cutting more
        // than there is sends no body.
        m_toSend = m_out.chunked ? fullLength : std::max<qint64>(0, fullLength - m_out.truncateBy);
        m_sent = 0;
        m_sending = true;
        pump();
    }

private:
    void onReadyRead() {
        const QByteArray data = m_socket->readAll();
        m_server->m_bytesReceived += data.size();
        m_in += data;
        parse();
        startNext();
    }

    void parse() {
        // One read may hold several requests, or only part of one. Complete ones are queued in
        // order and the remainder waits for more data.
        for (;;) {
            const HttpHeadParse parsed = parseRequestHead(m_in, maxHead);
            if (parsed.status == HttpHeadParse::Status::Incomplete)
                return;
            if (parsed.status != HttpHeadParse::Status::Complete) {
                // Nothing this server could answer: the client under test sent garbage.
                m_in.clear();
                m_socket->disconnectFromHost();
                return;
            }
            const HttpRequestHead& head = parsed.head;
            // The body is not all here yet. The head stays in the buffer and is parsed again when
            // more arrives.
            if (m_in.size() < head.size + head.contentLength)
                return;
            TestRequest request;
            request.method = head.method;
            request.path = head.target;
            request.headers = head.headers;
            request.closeAfterReply = head.closeAfterReply();
            request.body = m_in.mid(head.size, head.contentLength);
            m_in.remove(0, head.size + head.contentLength);
            m_queue.append(std::move(request));
        }
    }

    void startNext() {
        // m_busy lasts until the reply is fully handed to the socket, not just until the handler
        // has answered, so replies never mix.
        if (m_finished || m_busy || m_queue.isEmpty())
            return;
        const TestRequest request = m_queue.takeFirst();
        m_busy = true;
        m_awaitingAnswer = true;
        m_closeAfter = request.closeAfterReply;
        // All state is set before dispatch, because a plain handler answers inside that call and
        // respond() checks it.
        ++m_sequence;
        ++m_server->m_pending;
        m_server->m_peakPending = std::max(m_server->m_peakPending, m_server->m_pending);
        m_server->dispatch(request, TestResponder(this, m_sequence));
    }

    // Sends as much of the current reply as the window allows and returns. It is entered again
    // from the socket's written signals or the drip timer and goes on at m_sent.
    void pump() {
        if (!m_sending || m_finished)
            return;
        while (m_sent < m_toSend || m_out.streamEndless) {
            if (m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite() >= writeWindow)
                return;
            if (m_out.dripMs > 0) {
                // One byte each time the timer fires; a written signal sends nothing.
                if (!std::exchange(m_dripDue, false)) {
                    if (!std::exchange(m_dripScheduled, true))
                        QTimer::singleShot(m_out.dripMs, this, [this] {
                            m_dripScheduled = false;
                            m_dripDue = true;
                            pump();
                        });
                    return;
                }
            }
            // Dripping takes precedence over the endless stream, which in turn ignores m_toSend.
            const qint64 length = m_out.dripMs > 0      ? 1
                                  : m_out.streamEndless ? writeChunk
                                                        : std::min(writeChunk, m_toSend - m_sent);
            // The explicit body goes first, then the pattern, counted from its own start. With a
            // body of 10 and 500000 stream bytes the pieces are 10, 262144 and 237856 bytes.
            QByteArray piece;
            if (m_sent < m_out.body.size())
                piece =
                    m_out.body.mid(m_sent, std::min<qint64>(length, m_out.body.size() - m_sent));
            else
                piece = TestResponse::patternBytes(m_sent - m_out.body.size(), length);
            // Counts body bytes only; chunk sizes and line ends are not part of it.
            m_sent += piece.size();
            if (m_out.chunked)
                m_socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
            else
                m_socket->write(piece);
        }
        // Cleared before the closing writes, so that signals they cause find nothing left to send.
        m_sending = false;
        if (m_out.chunked)
            m_socket->write("0\r\n\r\n");
        // m_busy stays set after a shortened reply, so no further request is served on this
        // connection. With `stall` it also stays open, and the client is left waiting for the
        // missing bytes.
        if (!m_out.chunked && m_out.truncateBy > 0) {
            if (!m_out.stall)
                m_socket->disconnectFromHost();
            return;
        }
        if (m_closeAfter) {
            m_socket->disconnectFromHost();
            return;
        }
        m_busy = false;
        // Later, so an immediate handler does not recurse through a pipelined queue.
        QTimer::singleShot(0, this, &TestConnection::startNext);
    }

    // Settles the counters once, however the connection ended. One that never got encrypted counts
    // as a settled handshake instead of a closed connection, and an unanswered request is taken
    // off the pending count.
    void finish() {
        if (m_finished)
            return;
        m_finished = true;
        if (m_encrypted)
            --m_server->m_openConnections;
        else
            ++m_server->m_settledHandshakes;
        if (m_awaitingAnswer)
            --m_server->m_pending;
        m_awaitingAnswer = false;
        // Deleted later, because this often runs inside a signal of the socket that this object
        // owns.
        deleteLater();
    }

    friend class TestPhoneServer;
    TestPhoneServer* m_server;
    QSslSocket* m_socket;
    QByteArray m_in;
    QList<TestRequest> m_queue;
    quint64 m_sequence = 0;
    bool m_encrypted = false;
    bool m_busy = false;
    bool m_dripDue = false;
    bool m_dripScheduled = false;
    bool m_awaitingAnswer = false;
    bool m_closeAfter = false;
    bool m_finished = false;
    TestResponse m_out;
    bool m_sending = false;
    qint64 m_toSend = 0;
    qint64 m_sent = 0;
};

TestResponder::TestResponder(TestConnection* connection, quint64 sequence)
    : m_connection(connection), m_sequence(sequence) {}

void TestResponder::send(TestResponse response) const {
    if (m_connection)
        m_connection->respond(m_sequence, std::move(response));
}

class TestPhoneServer::Listener : public QTcpServer {
public:
    explicit Listener(TestPhoneServer* server) : QTcpServer(server), m_server(server) {}

protected:
    void incomingConnection(qintptr descriptor) override {
        // Counted before any delay, so a test can see a connection that was accepted but whose
        // handshake has not begun.
        ++m_server->m_accepted;
        if (m_server->m_handshakeDelayMs <= 0)
            return start(descriptor);
        // The client's hello waits unread in the kernel meanwhile.
        QTimer::singleShot(m_server->m_handshakeDelayMs, this,
                           [this, descriptor] { start(descriptor); });
    }

private:
    void start(qintptr descriptor) {
        ++m_server->m_startedHandshakes;
        auto* socket = new QSslSocket;
        if (!socket->setSocketDescriptor(descriptor)) {
            // Each started handshake is settled once: here, on encryption, or when the connection
            // finishes without it. The two counts are therefore equal when none is under way.
            ++m_server->m_settledHandshakes;
            delete socket;
            return;
        }
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificateChain(m_server->m_chain);
        configuration.setPrivateKey(m_server->m_key);
        // No certificate is requested from the client.
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket->setSslConfiguration(configuration);
        // Created before encryption starts, so its handlers are already connected when `encrypted`
        // is emitted.
        auto* connection = new TestConnection(m_server, socket);
        // Entries whose connection has been deleted are removed here, which keeps the list from
        // growing over a long test.
        m_server->m_connections.removeAll(nullptr);
        m_server->m_connections.append(connection);
        socket->startServerEncryption();
    }

    TestPhoneServer* m_server;
};

TestPhoneServer::TestPhoneServer(QObject* parent)
    : QObject(parent),
      m_listener(new Listener(this)), m_chain{TestCertificates::leafA().certificate},
      m_key(TestCertificates::leafA().key) {
    // Until a test sets a handler, every request gets this 404.
    m_handler = [](const TestRequest&) { return TestResponse{404, "{\"error\":\"Not found\"}"}; };
}

// Done here while the counters still exist. Child objects are deleted by the QObject base, after
// this class's own members are gone.
TestPhoneServer::~TestPhoneServer() {
    closeAllConnections();
}

// Read when a handshake starts, so open connections keep their certificate and only later ones use
// the new chain.
void TestPhoneServer::useChain(QList<QSslCertificate> chain, QSslKey key) {
    m_chain = std::move(chain);
    m_key = std::move(key);
}

bool TestPhoneServer::listen() {
    // Port 0 lets the system choose a free port, so port() and phone() are meaningful only after
    // this succeeded.
    return m_listener->listen(QHostAddress::LocalHost, 0);
}

quint16 TestPhoneServer::port() const {
    return m_listener->serverPort();
}

QString TestPhoneServer::fingerprint() const {
    return m_chain.isEmpty() ? QString() : TestCertificates::fingerprint(m_chain.first());
}

Phone TestPhoneServer::phone(QString id) const {
    Phone phone;
    phone.id = std::move(id);
    phone.name = QStringLiteral("Test Phone");
    phone.host = QStringLiteral("127.0.0.1");
    phone.port = port();
    phone.fingerprint = fingerprint();
    return phone;
}

void TestPhoneServer::setHandler(std::function<TestResponse(const TestRequest&)> handler) {
    m_handler = std::move(handler);
    // dispatch() prefers a deferred handler, so the plain one would have no effect while it is
    // set.
    m_deferredHandler = nullptr;
}

void TestPhoneServer::setDeferredHandler(
    std::function<void(const TestRequest&, TestResponder)> handler) {
    m_deferredHandler = std::move(handler);
}

void TestPhoneServer::closeAllConnections() {
    // Walks a copy, so handlers triggered by abort() cannot disturb the loop.
    const auto connections = m_connections;
    m_connections.clear();
    for (const auto& connection : connections)
        if (connection) {
            connection->m_socket->abort();
            // abort() may already have led here through `disconnected`, in which case this does
            // nothing. It covers sockets that emitted no such signal.
            connection->finish();
        }
}

// The request is recorded and announced before the handler runs, so a handler that looks at the
// record finds the current request in it.
void TestPhoneServer::dispatch(const TestRequest& request, TestResponder responder) {
    m_requests.append(request);
    emit requestReceived(request);
    if (m_deferredHandler)
        m_deferredHandler(request, responder);
    else
        responder.send(m_handler(request));
}
