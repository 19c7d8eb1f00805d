/*
 * Turns the end of a transfer into one result. Reasons are tried in a fixed order: cancellation, a
 * refused certificate, the transfer's own stop reason, then curl's code. Only a failure that none
 * of the first three explains is mapped to a Qt network error and carries curl's text.
 */
#include "protocol/transport/TransferResults.h"

#include "protocol/Log.h"
#include "protocol/transport/ActiveTransfer.h"
#include "protocol/transport/PinnedHandshake.h"

#include <cerrno>

using Result = CurlConnections::Result;

namespace {

QNetworkReply::NetworkError networkError(CURLcode code, long osErrno) {
    switch (code) {
    case CURLE_COULDNT_CONNECT:
        // An errno of 0 means the system gave no reason and is taken as a refusal; ENETUNREACH,
        // for one, becomes the unknown error instead.
        return osErrno == ECONNREFUSED || osErrno == 0 ? QNetworkReply::ConnectionRefusedError
                                                       : QNetworkReply::UnknownNetworkError;
    case CURLE_COULDNT_RESOLVE_HOST:
        return QNetworkReply::HostNotFoundError;
    case CURLE_OPERATION_TIMEDOUT:
        return QNetworkReply::TimeoutError;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return QNetworkReply::RemoteHostClosedError;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
        return QNetworkReply::SslHandshakeFailedError;
    case CURLE_ABORTED_BY_CALLBACK:
        return QNetworkReply::OperationCanceledError;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_BAD_CONTENT_ENCODING:
        return QNetworkReply::ProtocolFailure;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return QNetworkReply::ProtocolUnknownError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

// Shared by the worker's idle stop and curl's own timeout, so callers see the same result for
// both.
Result timeoutResult() {
    return {Result::Kind::timedOut,
            0,
            {},
            QNetworkReply::TimeoutError,
            QStringLiteral("The request timed out.")};
}

} // namespace

// Reads the easy handle, so it must run before that is cleaned up, and moves the body out, so it
// can be called only once for a transfer.
Result judge(ActiveTransfer& active, std::optional<CURLcode> done) {
    // Comes first, so a transfer cancelled just as it completed still counts as cancelled, even
    // with CURLE_OK.
    if (active.job->cancelled || active.stop == ActiveTransfer::Stop::cancelled ||
        active.stop == ActiveTransfer::Stop::challenged)
        return cancelledResult();
    // Asked only when curl itself ended the transfer, and before the general mapping, which would
    // show it as an ordinary failed handshake.
    if (done && pinRefused(active.easy, *done))
        return {Result::Kind::identityRefused, 0, {}, QNetworkReply::SslHandshakeFailedError, {}};
    // The recorded reason goes before curl's code, which for a transfer stopped from a callback
    // says only that the callback ended it.
    switch (active.stop) {
    case ActiveTransfer::Stop::tooLarge:
        return {Result::Kind::tooLarge, active.status(), {}, QNetworkReply::NoError, {}};
    case ActiveTransfer::Stop::fileError:
        return {Result::Kind::fileError, 0, {}, QNetworkReply::NoError, active.fileError};
    case ActiveTransfer::Stop::idle:
        return timeoutResult();
    // Counts as a finished reply with its status, but any body read so far is left out.
    case ActiveTransfer::Stop::status:
        return {Result::Kind::finished, active.status(), {}, QNetworkReply::NoError, {}};
    default:
        break;
    }
    if (!done)
        return {Result::Kind::transportError,
                0,
                {},
                QNetworkReply::UnknownNetworkError,
                QStringLiteral("The transfer stopped unexpectedly.")};
    if (*done == CURLE_OK)
        return {Result::Kind::finished,
                active.status(),
                std::move(active.body),
                QNetworkReply::NoError,
                {}};
    long osErrno = 0;
    curl_easy_getinfo(active.easy, CURLINFO_OS_ERRNO, &osErrno);
    // The mapping keeps curl's text but not its code and the system's errno: the trace does.
    qCDebug(lcProtocol) << "Transfer failed: curl" << int(*done) << "errno" << osErrno;
    const QNetworkReply::NetworkError error = networkError(*done, osErrno);
    // Timeouts leave here with their own kind and fixed text rather than as a transportError with
    // curl's wording.
    if (error == QNetworkReply::TimeoutError)
        return timeoutResult();
    // The handle's error buffer tells more than the general text for the code, but can be empty.
    const QString text = active.errorText[0] ? QString::fromUtf8(active.errorText)
                                             : QString::fromUtf8(curl_easy_strerror(*done));
    return {Result::Kind::transportError, 0, {}, error, text};
}
