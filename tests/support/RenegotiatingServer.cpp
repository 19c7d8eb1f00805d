/*
 * Runs a small HTTPS responder on blocking sockets and one worker thread. The constructor prepares
 * the OpenSSL context and a loopback listener before it starts the thread; the thread then accepts
 * one connection at a time and answers its requests until the peer goes or the destructor asks it
 * to stop. The waits for a connection or for request data are cut into 100 ms polls, which is how
 * the stop flag gets noticed. The public counters are atomic because the test reads them while the
 * thread updates them.
 */
#include "support/RenegotiatingServer.h"

#include "support/TestCertificates.h"

#include <QCryptographicHash>
#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

// Owns the OpenSSL context, so it is also released when the constructor throws. SSL_CTX_free
// accepts null, which covers a context that could not be created.
struct RenegotiatingServer::Context {
    SSL_CTX* ctx = nullptr;
    ~Context() { SSL_CTX_free(ctx); }
};

namespace {

// Parses one PEM object with the given OpenSSL reader, which also decides the type T. The result
// is null when the text cannot be parsed; otherwise the caller has to free it.
template <typename T>
T* fromPem(const QByteArray& pem, T* (*read)(BIO*, T**, pem_password_cb*, void*)) {
    BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    T* value = read(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return value;
}

// Waits up to `timeout` for the socket to become readable; false when it did not or the server
// is stopping.
bool readable(int fd, std::chrono::milliseconds timeout) {
    // A timeout gives 0 and an error a negative value, and both count as not readable. A closed
    // peer counts as readable, so the read that follows is what finds the end.
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, int(timeout.count())) > 0;
}

} // namespace

RenegotiatingServer::RenegotiatingServer(const QSslCertificate& certificate, const QSslKey& key,
                                         QByteArray body, int minVersion, int maxVersion)
    : m_context(std::make_unique<Context>()), m_body(std::move(body)),
      m_fingerprint(TestCertificates::fingerprint(certificate)) {
    m_context->ctx = SSL_CTX_new(TLS_server_method());
    X509* x509 = fromPem<X509>(certificate.toPem(), PEM_read_bio_X509);
    EVP_PKEY* pkey = fromPem<EVP_PKEY>(key.toPem(), PEM_read_bio_PrivateKey);
    // OpenSSL 3 refuses TLS 1.0 and 1.1 above security level 0, so the level is lowered for the
    // context and in the cipher list.
    SSL_CTX_set_security_level(m_context->ctx, 0);
    SSL_CTX_set_cipher_list(m_context->ctx, "DEFAULT:@SECLEVEL=0");
    const bool ready = m_context->ctx && x509 && pkey &&
                       SSL_CTX_use_certificate(m_context->ctx, x509) == 1 &&
                       SSL_CTX_use_PrivateKey(m_context->ctx, pkey) == 1 &&
                       SSL_CTX_set_min_proto_version(m_context->ctx, minVersion) == 1 &&
                       SSL_CTX_set_max_proto_version(m_context->ctx, maxVersion) == 1;
    // The context holds its own references to both, so these are released on success and on
    // failure alike.
    X509_free(x509);
    EVP_PKEY_free(pkey);
    if (!ready)
        throw std::runtime_error("cannot set up the OpenSSL test server");

    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The port was left at 0, so the system picks a free one at bind and getsockname reads it
    // back.
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_listener, 8) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on loopback");
    m_port = ntohs(address.sin_port);
    // Started last, because serve() uses the context, the body and the listener at once.
    m_thread = std::thread([this] { serve(); });
}

RenegotiatingServer::~RenegotiatingServer() {
    // The flag goes up before the join, or the thread would never end. The listener is closed only
    // after the join, so the thread never polls a closed descriptor.
    m_stopping = true;
    m_thread.join();
    ::close(m_listener);
}

Phone RenegotiatingServer::phone() const {
    Phone phone;
    phone.id = QStringLiteral("p1");
    phone.name = QStringLiteral("Test phone");
    phone.host = QStringLiteral("127.0.0.1");
    phone.port = m_port;
    phone.fingerprint = m_fingerprint;
    return phone;
}

void RenegotiatingServer::serve() {
    // One connection at a time: the client under test keeps them alive and reuses them.
    while (!m_stopping) {
        if (!readable(m_listener, std::chrono::milliseconds(100)))
            continue;
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        serveConnection(fd);
        ::close(fd);
    }
}

void RenegotiatingServer::serveConnection(int fd) {
    SSL* ssl = SSL_new(m_context->ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
        ++failedHandshakes;
        SSL_free(ssl);
        return;
    }
    ++handshakes;
    const QByteArray reply =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
        QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body;
    QByteArray in;
    // `served` counts within this connection: at 0 the request is answered directly, from 1 on a
    // renegotiation comes first.
    for (int served = 0; !m_stopping; ++served) {
        // One request head (the client sends only GETs here).
        while (!in.contains("\r\n\r\n")) {
            if (!readable(fd, std::chrono::milliseconds(100))) {
                if (m_stopping)
                    break;
                continue;
            }
            char buffer[4096];
            const int got = SSL_read(ssl, buffer, sizeof(buffer));
            if (got <= 0) {
                SSL_free(ssl);
                return;
            }
            in.append(buffer, got);
        }
        if (m_stopping)
            break;
        // Only the head is taken out. Bytes after it stay as the beginning of the next request.
        in.remove(0, in.indexOf("\r\n\r\n") + 4);
        ++requests;
        if (served > 0) {
            // Asks for a new handshake and drives it without blocking, until the client has gone
            // through it or refused it.
            if (SSL_renegotiate(ssl) != 1 || SSL_do_handshake(ssl) != 1) {
                SSL_free(ssl);
                return;
            }
            // On the server side the handshake call above only sends the HelloRequest. The
            // client's answer is processed in the loop below.
            ++helloRequests;
            // Without blocking from here, so a client that handshakes again and then waits for
            // the reply does not leave the server waiting inside OpenSSL for data.
            const int flags = ::fcntl(fd, F_GETFL);
            ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (SSL_renegotiate_pending(ssl) && std::chrono::steady_clock::now() < deadline &&
                   !m_stopping) {
                if (!readable(fd, std::chrono::milliseconds(100)))
                    continue;
                char byte = 0;
                // Peeking makes OpenSSL work through handshake records, yet leaves application
                // data in place instead of consuming it.
                const int got = SSL_peek(ssl, &byte, 1);
                if (got <= 0 && SSL_get_error(ssl, got) != SSL_ERROR_WANT_READ) {
                    // Refused (an alert) or closed.
                    SSL_free(ssl);
                    return;
                }
                if (got > 0)
                    break; // application data before any handshake: not a renegotiation
            }
            ::fcntl(fd, F_SETFL, flags);
            // Still pending means that time ran out, the server is stopping or the client sent
            // data instead of a handshake. The connection then ends without a reply.
            if (SSL_renegotiate_pending(ssl)) {
                SSL_free(ssl);
                return;
            }
            ++renegotiations;
        }
        if (SSL_write(ssl, reply.constData(), int(reply.size())) != int(reply.size()))
            break;
    }
    SSL_free(ssl);
}
