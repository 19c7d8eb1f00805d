/*
 * Builds the exceptions thrown for failures and sorts caught ones by type. The factories fix an
 * error's kind, code and text when it is made. Code holding just a std::exception_ptr passes it to
 * the free functions, which rethrow it and let the catch clauses pick the answer; the pointer must
 * not be null.
 */
#include "protocol/Errors.h"

const char* OrrilaError::what() const noexcept {
    // The member keeps the bytes alive after the return; the pointer holds until the next call or
    // the error's end.
    m_what = description().toUtf8();
    return m_what.constData();
}

MediaFailure::MediaFailure(Kind kind, qint64 status, QString message)
    : m_kind(kind), m_status(status), m_message(std::move(message)) {}

MediaFailure MediaFailure::server(qint64 status, QString message) {
    return MediaFailure(Kind::server, status, std::move(message));
}

MediaFailure MediaFailure::invalidResponse() {
    return MediaFailure(Kind::invalidResponse, 0, {});
}

QString MediaFailure::errorDescription() const {
    if (m_kind == Kind::server)
        return m_message;
    return QStringLiteral("The phone sent an invalid response.");
}

TransportError::TransportError(QNetworkReply::NetworkError code, QString text)
    : m_code(code), m_text(std::move(text)) {}

TransportError TransportError::cancelled() {
    return TransportError(QNetworkReply::OperationCanceledError, QStringLiteral("cancelled"));
}

TransportError TransportError::identityRefused() {
    TransportError error(
        QNetworkReply::SslHandshakeFailedError,
        QStringLiteral("Couldn\u2019t verify this phone\u2019s identity. Refusing the "
                       "connection."));
    // Tells this refusal apart from other handshake failures, which can carry the same code.
    error.m_identityRefused = true;
    return error;
}

int TransportError::code() const {
    // OperationCanceledError gives -999 here, not Qt's own 5.
    return isCancellation() ? cancelledCode : int(m_code);
}

bool TransportError::isCancellation() const {
    return m_code == QNetworkReply::OperationCanceledError;
}

QString TaskCancelled::description() const {
    return QStringLiteral("cancelled");
}

bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TaskCancelled&) {
        return true;
    } catch (const TransportError& e) {
        return e.isCancellation();
    } catch (...) {
        return false;
    }
}

QString describe(const std::exception_ptr& error) {
    try {
        // Must come before std::exception, its base: that handler would read the UTF-8 of what()
        // in the local encoding.
        std::rethrow_exception(error);
    } catch (const OrrilaError& e) {
        return e.description();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

bool isUnauthorized(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const MediaFailure& e) {
        return e.isUnauthorized();
    } catch (...) {
        return false;
    }
}
