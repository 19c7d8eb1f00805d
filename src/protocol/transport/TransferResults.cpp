#include "protocol/transport/TransferResults.h"

#include "protocol/Log.h"
#include "protocol/transport/ActiveTransfer.h"
#include "protocol/transport/PinnedHandshake.h"

#include <cerrno>

using Result = CurlConnections::Result;

namespace {

using Failure = TransportError::Kind;

Failure failure(CURLcode code, long osErrno) {
    switch (code) {
    case CURLE_COULDNT_CONNECT:
        return osErrno == ECONNREFUSED || osErrno == 0 ? Failure::connectionRefused
                                                       : Failure::unreachable;
    case CURLE_COULDNT_RESOLVE_HOST:
        return Failure::hostNotFound;
    case CURLE_OPERATION_TIMEDOUT:
        return Failure::timedOut;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return Failure::connectionLost;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
        return Failure::tlsFailed;
    case CURLE_ABORTED_BY_CALLBACK:
        return Failure::cancelled;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_BAD_CONTENT_ENCODING:
        return Failure::malformedReply;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return Failure::badUrl;
    default:
        return Failure::other;
    }
}

Result timeoutResult() {
    return {
        Result::Kind::timedOut, 0, {}, QStringLiteral("The request timed out."), Failure::timedOut};
}

} // namespace

Result judge(ActiveTransfer& active, std::optional<CURLcode> done) {
    if (active.job->cancelled || active.stop == ActiveTransfer::Stop::cancelled ||
        active.stop == ActiveTransfer::Stop::challenged)
        return cancelledResult();
    if (done && pinRefused(active.easy, *done))
        return {Result::Kind::identityRefused, 0, {}, {}, Failure::pinMismatch};
    switch (active.stop) {
    case ActiveTransfer::Stop::tooLarge:
        return {Result::Kind::tooLarge, active.status(), {}, {}};
    case ActiveTransfer::Stop::fileError:
        return {Result::Kind::fileError, 0, {}, active.fileError};
    case ActiveTransfer::Stop::idle:
        return timeoutResult();
    case ActiveTransfer::Stop::status:
        return {Result::Kind::finished, active.status(), {}, {}};
    default:
        break;
    }
    if (!done)
        return {Result::Kind::transportError,
                0,
                {},
                QStringLiteral("The transfer stopped unexpectedly.")};
    if (*done == CURLE_OK)
        return {Result::Kind::finished, active.status(), std::move(active.body), {}};
    long osErrno = 0;
    curl_easy_getinfo(active.easy, CURLINFO_OS_ERRNO, &osErrno);
    // The mapping keeps curl's text but not its code and the system's errno: the trace does.
    qCDebug(lcProtocol) << "Transfer failed: curl" << int(*done) << "errno" << osErrno;
    const Failure what = failure(*done, osErrno);
    if (what == Failure::timedOut)
        return timeoutResult();
    const QString text = active.errorText[0] ? QString::fromUtf8(active.errorText)
                                             : QString::fromUtf8(curl_easy_strerror(*done));
    return {Result::Kind::transportError, 0, {}, text, what};
}
