/*
 * Supplies the texts of the error types and sorts caught errors for callers that hold only a
 * std::exception_ptr. The sorting functions rethrow the pointer and let the first matching catch
 * clause decide, so the pointer must not be null. What they rethrow is caught again inside them.
 */
#include "protocol/Errors.h"

const char* OrrilaError::what() const noexcept {
    // The bytes are kept in the object because the caller gets a bare pointer: it holds until the
    // next what() on this object or the object's end.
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

QString MediaFailure::description() const {
    // Only a server failure carries a message; invalidResponse() leaves it empty, hence the fixed
    // sentence.
    if (m_kind == Kind::server)
        return m_message;
    return QStringLiteral("The phone sent an invalid response.");
}

TransportError::TransportError(Kind kind, QString text) : m_kind(kind), m_text(std::move(text)) {}

TransportError TransportError::cancelled() {
    return TransportError(Kind::cancelled, QStringLiteral("cancelled"));
}

TransportError TransportError::identityRefused() {
    return TransportError(
        Kind::pinMismatch,
        QStringLiteral("Couldn\u2019t verify this phone\u2019s identity. Refusing the "
                       "connection."));
}

int TransportError::code() const {
    return isCancellation() ? cancelledCode : 0;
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
        std::rethrow_exception(error);
    } catch (const OrrilaError& e) {
        // Must come before std::exception, its base: what() gives UTF-8, which the next clause
        // would read in the local encoding.
        return e.description();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

namespace {
bool isServerStatus(const std::exception_ptr& error, qint64 status) {
    try {
        std::rethrow_exception(error);
    } catch (const MediaFailure& e) {
        // A 403 tested against 401 gives false, as does any other error type.
        return e.kind() == MediaFailure::Kind::server && e.status() == status;
    } catch (...) {
        return false;
    }
}
} // namespace

bool isTokenRefused(const std::exception_ptr& error) {
    return isServerStatus(error, 401);
}

bool isAccessRefused(const std::exception_ptr& error) {
    return isServerStatus(error, 403);
}
