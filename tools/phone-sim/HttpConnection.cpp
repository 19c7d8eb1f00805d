/*
 * Serves requests one after another on a TLS socket, driven by m_state. Incoming bytes gather in
 * m_buffer; in Reading, parseNext() cuts one request out, switches to Handling and emits it, and
 * the receiver must answer with reply() or replyFile(). A file reply moves on to Streaming, where
 * pump() refills the socket as it drains. replyDone() ends the cycle by disconnecting or by going
 * back to Reading for the next request. Once the state is Closing, late replies are dropped.
 */
#include "HttpConnection.h"

#include "HttpRequestHead.h"

#include <QSslSocket>
#include <QUrl>

namespace {

// Together with kMaxBody this bounds m_buffer: readIncoming() aborts above 64 KiB + 1 MiB + 64 KiB
// = 1179648 bytes, room for a full body, its head and one more head.
constexpr qsizetype kMaxHead = 64 * 1024;
constexpr qint64 kMaxBody = 1024 * 1024;
constexpr qint64 kChunk = 512 * 1024;
// Keep about this much queued in the socket: enough to never starve it, little enough memory.
constexpr qint64 kHighWater = 2 * 1024 * 1024;
constexpr int kIdleMs = 120 * 1000;

const char* reason(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

HttpConnection::HttpConnection(QSslSocket* socket, QObject* parent)
    : QObject(parent), m_socket(socket) {
    // Takes ownership, so the socket is destroyed together with this connection.
    m_socket->setParent(this);
    m_chunk.resize(kChunk);
    m_idle.setSingleShot(true);
    m_idle.setInterval(kIdleMs);
    // Reading restarts the countdown whenever bytes arrive, so only a silent peer is dropped. The
    // state check keeps a slow handler or a long download from being cut off.
    connect(&m_idle, &QTimer::timeout, this, [this] {
        if (m_state == State::Reading)
            m_socket->disconnectFromHost();
    });
    connect(m_socket, &QSslSocket::readyRead, this, &HttpConnection::readIncoming);
    // Both signals drive pump(), because it counts the plain bytes waiting for encryption and the
    // encrypted bytes waiting for the network.
    connect(m_socket, &QSslSocket::bytesWritten, this, &HttpConnection::pump);
    connect(m_socket, &QSslSocket::encryptedBytesWritten, this, &HttpConnection::pump);
    connect(m_socket, &QSslSocket::disconnected, this, [this] {
        // Set first, so a slot that still calls reply() from requestFinished writes nothing to the
        // dead socket.
        m_state = State::Closing;
        finishRequest();
        m_file.close();
        emit closed(this);
        // Deferred, because this runs inside a signal of the socket, which is a child of this
        // object.
        deleteLater();
    });
    m_idle.start();
    // Data may have arrived together with the handshake.
    QMetaObject::invokeMethod(this, &HttpConnection::readIncoming, Qt::QueuedConnection);
}

void HttpConnection::readIncoming() {
    m_buffer += m_socket->readAll();
    // A peer that keeps sending while its last request is served gets cut off, not buffered.
    if (m_buffer.size() > kMaxHead + kMaxBody + kMaxHead) {
        m_buffer.clear();
        m_socket->abort();
        return;
    }
    if (m_state == State::Reading)
        parseNext();
}

// The message goes into the JSON unescaped, so it must hold no quotes or backslashes. The
// connection closes because the start of a next request in the buffer is unknown.
void HttpConnection::fail(int status, const char* message) {
    m_closeAfterReply = true;
    reply(status, "application/json", QByteArray("{\"error\":\"") + message + "\"}");
}

void HttpConnection::parseNext() {
    // The queued call from replyDone() can come late, when newly arrived data has already started
    // another request.
    if (m_state != State::Reading || m_buffer.isEmpty())
        return;
    m_idle.start();
    const HttpHeadParse parsed = parseRequestHead(m_buffer, kMaxHead);
    switch (parsed.status) {
    case HttpHeadParse::Status::Incomplete:
        return;
    case HttpHeadParse::Status::TooLarge:
        fail(431, "Request header too large.");
        return;
    case HttpHeadParse::Status::Malformed:
        fail(400, "Bad request.");
        return;
    case HttpHeadParse::Status::ChunkedBody:
        fail(501, "Chunked request bodies are not supported.");
        return;
    case HttpHeadParse::Status::Complete:
        break;
    }
    const HttpRequestHead& head = parsed.head;
    HttpRequest request;
    request.method = head.method;
    request.headers = head.headers;
    // Split before decoding, so an encoded question mark stays in the path: /a%3Fb?x=1 gives path
    // "/a?b" and query "x=1".
    const qsizetype question = head.target.indexOf('?');
    request.path =
        QUrl::fromPercentEncoding(question < 0 ? head.target : head.target.left(question));
    request.query = question < 0 ? QByteArray() : head.target.mid(question + 1);
    m_closeAfterReply = head.closeAfterReply();

    const qint64 length = head.contentLength;
    // The request is still emitted, with an empty body, so its receiver chooses the reply.
    if (length > kMaxBody) {
        // The body stays unread, so this connection cannot carry another request.
        request.bodyTooLarge = true;
        m_closeAfterReply = true;
        m_buffer.clear();
    } else {
        // Nothing is removed until the body is complete, so the head is parsed again on each
        // arrival. A 200-byte head with a length of 1000 waits for 1200 bytes.
        if (m_buffer.size() < head.size + length) {
            // The client may hold its body back until it sees this; the flag stops the repeated
            // parses from sending it twice.
            if (!m_continueSent && request.header("expect").toLower() == "100-continue") {
                m_continueSent = true;
                m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            }
            return;
        }
        request.body = m_buffer.mid(head.size, length);
        // Bytes after the body belong to a pipelined request and stay for the next parse.
        m_buffer.remove(0, head.size + length);
    }
    m_continueSent = false;
    // State and flags must be set before the emit: a slot may reply at once, and replyDone() then
    // already puts the connection back to Reading.
    m_state = State::Handling;
    m_outstanding = true;
    m_idle.stop();
    emit requestReceived(this, request);
}

// Reads m_closeAfterReply for the Connection header, so the flag must be final before this is
// called.
void HttpConnection::sendHead(int status, const QByteArray& contentType, qint64 length,
                              const QByteArray& extraHeaders) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    head += "Server: orrila-phone-sim\r\n";
    head += extraHeaders;
    if (!contentType.isEmpty())
        head += "Content-Type: " + contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    head += "Cache-Control: no-store\r\n";
    head += m_closeAfterReply ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    m_socket->write(head);
}

void HttpConnection::reply(int status, const QByteArray& contentType, const QByteArray& body,
                           const QByteArray& extraHeaders) {
    // While a file streams, another reply would land in the middle of its body. Reading is let
    // through because fail() replies from there.
    if (m_state == State::Closing || m_state == State::Streaming)
        return;
    // These statuses carry no body by definition; a client would read one as the next reply.
    if (status == 204 || status == 304 || status < 200) {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
        head += m_closeAfterReply ? "Connection: close\r\n\r\n" : "\r\n";
        m_socket->write(head);
    } else {
        sendHead(status, contentType, body.size(), extraHeaders);
        m_socket->write(body);
    }
    replyDone();
}

// On false the state is unchanged, so the caller still owes a reply. The announced length is not
// compared with fromFile + padding; a reply that falls short of it needs closeAfter, or the client
// would take the next reply for the missing bytes.
bool HttpConnection::replyFile(const FileReply& file) {
    if (m_state == State::Closing)
        return true;
    m_file.setFileName(file.path);
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    m_stream = file;
    m_fileLeft = file.fromFile;
    m_paddingLeft = file.padding;
    if (file.closeAfter)
        m_closeAfterReply = true;
    sendHead(200, file.contentType, file.announced);
    m_state = State::Streaming;
    pump();
    return true;
}

void HttpConnection::pump() {
    if (m_state != State::Streaming)
        return;
    // Stops at 2 MiB queued and resumes on the next written signal. A last chunk may start just
    // below the mark, so the peak is about 2.5 MiB.
    while (m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite() < kHighWater) {
        if (m_fileLeft > 0) {
            // Capped at what is left, so a file that has grown since is not sent past fromFile.
            const qint64 n = m_file.read(m_chunk.data(), std::min(kChunk, m_fileLeft));
            if (n <= 0) {
                // The file shrank or failed under us: the promised length cannot be kept.
                m_file.close();
                m_state = State::Closing;
                m_socket->disconnectFromHost();
                return;
            }
            m_socket->write(m_chunk.constData(), n);
            m_fileLeft -= n;
        } else if (m_paddingLeft > 0) {
            const qint64 n = std::min(kChunk, m_paddingLeft);
            m_socket->write(QByteArray(n, '\0'));
            m_paddingLeft -= n;
        } else {
            // Everything is queued by now, though not yet sent. An empty file without padding gets
            // here on the first pass.
            m_file.close();
            m_state = State::Handling;
            replyDone();
            return;
        }
    }
}

void HttpConnection::finishRequest() {
    // Makes requestFinished fire once per request, whether the reply or the disconnect comes
    // first, and not at all for replies from fail() to an unparsed request.
    if (!m_outstanding)
        return;
    m_outstanding = false;
    emit requestFinished(this);
}

void HttpConnection::replyDone() {
    finishRequest();
    if (m_closeAfterReply) {
        m_state = State::Closing;
        // Qt closes the socket only after the queued bytes are written, so the reply is not cut
        // short.
        m_socket->disconnectFromHost();
        return;
    }
    m_state = State::Reading;
    m_idle.start();
    // Queued, so a pipelined burst does not recurse through the handler.
    QMetaObject::invokeMethod(this, &HttpConnection::parseNext, Qt::QueuedConnection);
}
