#pragma once

#include <QString>
#include <exception>

// Every failure of the system is thrown as one of these; `description()` is its one line of text,
// which the model shows as it is, or, for the transport's and the decoder's, as the details behind
// words of its own.
class OrrilaError : public std::exception {
public:
    [[nodiscard]] virtual QString description() const = 0;
    [[nodiscard]] const char* what() const noexcept override;

private:
    mutable QByteArray m_what;
};

// The protocol's own failure.
class MediaFailure : public OrrilaError {
public:
    enum class Kind { server, invalidResponse };

    static MediaFailure server(qint64 status, QString message);
    static MediaFailure invalidResponse();

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] qint64 status() const { return m_status; }
    [[nodiscard]] QString message() const { return m_message; }
    [[nodiscard]] QString description() const override;

private:
    MediaFailure(Kind kind, qint64 status, QString message);
    Kind m_kind;
    qint64 m_status;
    QString m_message;
};

// A request that ended without a reply, named after what happened to it, with the transport's
// own text (libcurl's, or one of ours). A cancelled request (aborted by its task, by close, or
// refusing an authentication challenge) is not reported by the model, as the URL loading system's
// -999 is not. A certificate refused by the pin is its own kind, which the model does report.
class TransportError : public OrrilaError {
public:
    enum class Kind {
        cancelled,
        // Nothing accepted the connection at the phone's address and port.
        connectionRefused,
        // No route to the address, or the network is down.
        unreachable,
        hostNotFound,
        // No byte for too long, or the request's whole time ran out.
        timedOut,
        // The connection broke, or was closed, before the reply was in.
        connectionLost,
        // The TLS handshake failed for another reason than the pin (version, cipher).
        tlsFailed,
        // The certificate does not carry the phone's advertised fingerprint.
        pinMismatch,
        // Bytes that are not an HTTP reply the client can read.
        malformedReply,
        badUrl,
        // The program's transport module could not be loaded.
        noTransportModule,
        other,
    };
    static constexpr int cancelledCode = -999;

    TransportError(Kind kind, QString text);
    static TransportError cancelled();
    // The phone's address answered with a certificate that does not carry its fingerprint.
    static TransportError identityRefused();

    [[nodiscard]] Kind kind() const { return m_kind; }
    // -999 for a cancelled request, as the URL loading system numbers it; 0 for every other kind.
    [[nodiscard]] int code() const;
    [[nodiscard]] bool isCancellation() const { return m_kind == Kind::cancelled; }
    [[nodiscard]] QString description() const override { return m_text; }

private:
    Kind m_kind;
    QString m_text;
};

// A reply body that does not decode as the expected record; the text is the JSON layer's.
class DecodingError : public OrrilaError {
public:
    explicit DecodingError(QString text) : m_text(std::move(text)) {}
    [[nodiscard]] QString description() const override { return m_text; }

private:
    QString m_text;
};

// A file-system failure, with the system's text.
class FileError : public OrrilaError {
public:
    explicit FileError(QString text) : m_text(std::move(text)) {}
    [[nodiscard]] QString description() const override { return m_text; }

private:
    QString m_text;
};

// The task framework's own cancellation: a task noticed that it was cancelled after a wait.
class TaskCancelled : public OrrilaError {
public:
    [[nodiscard]] QString description() const override;
};

// True for TaskCancelled and for a transport error with the cancelled code.
[[nodiscard]] bool isCancellation(const std::exception_ptr& error);
// The text the model shows for any error.
[[nodiscard]] QString describe(const std::exception_ptr& error);
// The phone's 401: it no longer accepts the token, and the pairing is over.
[[nodiscard]] bool isTokenRefused(const std::exception_ptr& error);
// The phone's 403: it takes the token but refuses what was asked (its SMS access is off, say).
[[nodiscard]] bool isAccessRefused(const std::exception_ptr& error);
