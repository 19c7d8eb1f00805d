#pragma once

#include <QNetworkReply>
#include <QString>
#include <exception>

// Every failure of the system is thrown as one of these; `description()` is the one line of text
// the model shows for it.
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
    [[nodiscard]] QString errorDescription() const;
    [[nodiscard]] QString description() const override { return errorDescription(); }
    [[nodiscard]] bool isUnauthorized() const { return m_kind == Kind::server && m_status == 401; }

private:
    MediaFailure(Kind kind, qint64 status, QString message);
    Kind m_kind;
    qint64 m_status;
    QString m_message;
};

// A failure of the HTTP layer, passed on with Qt's code and text. A cancelled request (aborted by
// its task, by close, or refusing an authentication challenge) is OperationCanceledError, which
// the model treats like the URL loading system's -999 and does not report. A certificate refused
// by the pin is its own kind, which the model does report.
class TransportError : public OrrilaError {
public:
    static constexpr int cancelledCode = -999;

    TransportError(QNetworkReply::NetworkError code, QString text);
    static TransportError cancelled();
    // The phone's address answered with a certificate that does not carry its fingerprint.
    static TransportError identityRefused();

    [[nodiscard]] QNetworkReply::NetworkError networkError() const { return m_code; }
    // The platform-style numeric code: -999 for a cancelled request, Qt's code otherwise.
    [[nodiscard]] int code() const;
    [[nodiscard]] bool isCancellation() const;
    [[nodiscard]] bool isIdentityRefusal() const { return m_identityRefused; }
    [[nodiscard]] QString description() const override { return m_text; }

private:
    QNetworkReply::NetworkError m_code;
    QString m_text;
    bool m_identityRefused = false;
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
// The 401 of a phone that no longer accepts the token.
[[nodiscard]] bool isUnauthorized(const std::exception_ptr& error);
