/*
 * Turns each call into one HTTPS request to the phone and its reply into a typed value or an
 * exception. A public method fills an Outgoing; sendDecoded() hooks a decode job onto the reply's
 * arrival, and send() queues the request and maps transport outcomes to errors. The connections'
 * worker launches the job on a pool, and the coroutine then resumes with its result. download()
 * calls send() directly and checks status and file size itself. pair() stores the token that later
 * requests read, and after close() new requests fail as cancelled.
 */
#include "protocol/PhoneClient.h"

#include "protocol/CurlConnections.h"
#include "protocol/Decoding.h"
#include "protocol/Errors.h"
#include "protocol/OffThread.h"
#include "protocol/Protocol.h"
#include "protocol/ThumbnailDecoder.h"

#include <QMutexLocker>
#include <QThread>
#include <QThreadPool>
#include <QUrl>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The header restates limits that other classes define; the build stops if the numbers drift
// apart.
static_assert(PhoneClient::maxConcurrentRequests == CurlConnections::maxConnections);
static_assert(PhoneClient::maxConcurrentTransfers == ConnectionLanes::mostTransfers);
static_assert(PhoneClient::maxConcurrentDownloads == ConnectionLanes::mostOriginals);

QString unavailableText(int status) {
    return QStringLiteral("Phone unavailable (%1). Open Orrila on your phone.").arg(status);
}

// Only 200 succeeds. The phone's own error text is used when the body is an error reply; without
// a body (downloads) the generic text always applies.
void validate(int status, const QByteArray* body) {
    if (status == 200)
        return;
    if (body)
        if (const std::optional<QString> text = Decoding::errorText(*body))
            throw MediaFailure::server(status, *text);
    throw MediaFailure::server(status, unavailableText(status));
}

// Item 42 with "original" gives the page path followed by /42/original.
QString mediaPath(qint64 id, QLatin1String what) {
    return OrrilaProtocol::pagePath + u'/' + QString::number(id) + u'/' + what;
}

} // namespace

// The connections take the fingerprint from m_phone, which is initialized first, because the
// parameter has been moved from by then. setAddress() later changes only where requests go, not
// which certificate is expected.
PhoneClient::PhoneClient(Phone phone, QObject* parent)
    : QObject(parent), m_phone(std::move(phone)), m_replyDecoding(std::make_unique<QThreadPool>()),
      m_imageDecoding(std::make_unique<QThreadPool>()),
      m_connections(std::make_unique<CurlConnections>(m_phone.fingerprint)),
      m_closing(makeCancelToken()) {
    m_replyDecoding->setMaxThreadCount(2);
    // One core is left to the main thread, which lays out and paints the tiles being decoded for.
    m_imageDecoding->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
}

PhoneClient::~PhoneClient() {
    close();
    // Its worker starts decodes: it stops first.
    m_connections.reset();
    // Decodes not started never start; running ones were told to stop by close() and end at
    // their next row or scan.
    m_imageDecoding->clear();
    m_replyDecoding->clear();
    // Blocks until running jobs return. A decoder that takes no abandoned flag runs to its end
    // first.
    m_imageDecoding->waitForDone();
    m_replyDecoding->waitForDone();
}

void PhoneClient::setThumbnailScale(qreal scale) {
    m_thumbnailScale = std::max<qreal>(scale, 0.1);
    // Rounded up so the image covers the whole tile: 125 points at scale 1.5 make 187.5, so 188
    // pixels.
    m_thumbnailSide = std::max(1, int(std::ceil(m_tilePoints * m_thumbnailScale)));
}

void PhoneClient::setTilePoints(qreal points) {
    // Written as a negation so that NaN, which fails every comparison, is ignored too.
    if (!(points > 0))
        return;
    m_tilePoints = std::min<qreal>(points, tilePoints);
    // Recomputes the side from the stored scale; thumbnails already requested keep the side they
    // started with.
    setThumbnailScale(m_thumbnailScale);
}

void PhoneClient::close() {
    // The flag refuses new requests, cancelAll() ends those queued or on the wire, and the token
    // ends waits for replies already being decoded. The destructor calls this again, so a second
    // call must stay harmless.
    m_closed = true;
    m_connections->cancelAll();
    m_closing->cancel();
}

QByteArray PhoneClient::makeUrl(const QString& path) const {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(m_phone.reachedAt());
    // Checked while still 64 bits wide: 4294967739 would narrow to 443 in the cast below. A phone
    // whose port was never set has 0 and fails here, before anything is queued.
    if (m_phone.port <= 0 || m_phone.port > 65535)
        throw MediaFailure::invalidResponse();
    url.setPort(int(m_phone.port));
    // Split at the first question mark, since setPath() in decoded mode would escape it as part of
    // the path.
    const qsizetype mark = path.indexOf(u'?');
    const QString pathPart = mark < 0 ? path : path.left(mark);
    const QString query = mark < 0 ? QString() : path.mid(mark + 1);
    if (!pathPart.isEmpty())
        url.setPath(pathPart, QUrl::DecodedMode);
    if (!query.isEmpty())
        url.setQuery(query, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        throw MediaFailure::invalidResponse();
    return url.toEncoded();
}

// Parameters are taken by value because the coroutine goes on using them after its caller's
// expression has ended.
QCoro::Task<PhoneClient::Reply> PhoneClient::send(Outgoing outgoing, CancelToken cancel) {
    if (m_closed || (cancel && cancel->isCancelled()))
        throw TransportError::cancelled();
    // Fails at once for a phone whose address makes no URL.
    const QByteArray url = makeUrl(outgoing.path);

    CurlConnections::Request request;
    request.url = url;
    request.method = outgoing.method;
    request.body = std::move(outgoing.body);
    if (outgoing.method == "POST")
        request.headers.append("Content-Type: application/json");
    // Captures the shared store rather than the client, and returns its own UTF-8 copy, so nothing
    // read here depends on the lock afterwards. Without a token it yields nullopt.
    request.bearerToken = [tokens = m_tokens]() -> std::optional<QByteArray> {
        const QMutexLocker lock(&tokens->lock);
        if (!tokens->token)
            return std::nullopt;
        return tokens->token->toUtf8();
    };
    request.idle = m_idleTimeout;
    request.overall = m_transferLimit;
    request.maxBodyBytes = outgoing.maxBodyBytes;
    request.maxFileBytes = outgoing.maxFileBytes;
    request.progress = std::move(outgoing.progress);
    request.lane = outgoing.lane;
    if (outgoing.arrived)
        request.arrived = [arrived =
                               std::move(outgoing.arrived)](const CurlConnections::Result& result) {
            arrived(int(result.status), result.body);
        };
    if (outgoing.fd >= 0) {
        // The transfer's own descriptor of the same open file, so the lock stays with the caller's.
        request.fd = ::fcntl(outgoing.fd, F_DUPFD_CLOEXEC, 0);
        // Checked before start(), so a failed duplicate queues nothing.
        if (request.fd < 0)
            throw FileError(qt_error_string(errno));
    }
    // Waits for one of the places among the connections, then runs there.
    CurlConnections::Transfer transfer = m_connections->start(std::move(request), cancel);
    CurlConnections::Result result = co_await transfer.result();

    using Kind = CurlConnections::Result::Kind;
    switch (result.kind) {
    case Kind::finished:
        // An HTTP error counts as finished too: a 401 returns as a Reply, and validate() turns it
        // into a failure.
        co_return Reply{int(result.status), std::move(result.body)};
    case Kind::cancelled:
        throw TransportError::cancelled();
    case Kind::identityRefused:
        throw TransportError::identityRefused();
    case Kind::tooLarge:
    case Kind::badHeader:
        throw MediaFailure::invalidResponse();
    case Kind::fileError:
        throw FileError(result.text);
    // Both leave the switch for the shared throw below, which carries the failure and its text.
    case Kind::timedOut:
    case Kind::transportError:
        break;
    }
    throw TransportError(result.failure, result.text);
}

template <typename T, typename Decode>
QCoro::Task<T> PhoneClient::sendDecoded(Outgoing outgoing, QThreadPool& pool, CancelToken cancel,
                                        Decode decode, std::function<void(const Reply&)> peek) {
    // Made before sending, so the launcher exists when the reply lands. Either token, the caller's
    // or the client's, ends the wait.
    OffThread<T> decoding(cancel, m_closing);
    outgoing.arrived = [launch = decoding.launcher(), pool = &pool,
                        decode = std::move(decode)](int status, const QByteArray& body) {
        // Status and body are captured by value because the job can run after this callback has
        // returned.
        launch(*pool, [status, body, decode](const std::atomic<bool>& abandoned) -> T {
            validate(status, &body);
            // The decoder's signature decides at compile time: the thumbnail decoder accepts the
            // abandoned flag, the clipboard ones take only the body. It is called as const, so a
            // mutable lambda would not compile.
            if constexpr (std::is_invocable_v<const Decode&, const QByteArray&,
                                              const std::atomic<bool>&>)
                return decode(body, abandoned);
            else
                return decode(body);
        });
    };
    // A reply that comes back at all came through `arrived`: its decoding has started.
    const Reply reply = co_await send(std::move(outgoing), cancel);
    // Nothing has judged the status for this thread yet, so a peek must check it itself, as page()
    // does.
    if (peek)
        peek(reply);
    // Resumed by the value, or cancelled (close() included) while the client lives.
    co_return co_await decoding.value();
}

QCoro::Task<void> PhoneClient::pair(QString code, CancelToken cancel) {
    Outgoing outgoing(OrrilaProtocol::pairPath, "POST", Decoding::pairingRequest(code));
    QString token = co_await sendDecoded<QString>(std::move(outgoing), *m_replyDecoding, cancel,
                                                  &Decoding::pairingToken);
    // Reached only on success; a failed pairing throws above and leaves the earlier token in
    // place.
    useToken(std::move(token));
}

QString PhoneClient::token() const {
    const QMutexLocker lock(&m_tokens->lock);
    return m_tokens->token ? *m_tokens->token : QString();
}

void PhoneClient::useToken(QString token) {
    // Built before locking, so the worker never waits for this allocation.
    auto next = std::make_shared<const QString>(std::move(token));
    const QMutexLocker lock(&m_tokens->lock);
    m_tokens->token = std::move(next);
}

QCoro::Task<MediaPage> PhoneClient::page(std::optional<Media> after, CancelToken cancel,
                                         NextCursor nextAfter) {
    QString path = OrrilaProtocol::pagePath;
    // The cursor is the last item already held: added 1700 and id 42 give ?before=1700&id=42.
    // Without one, the request carries no query.
    if (after)
        path += QStringLiteral("?before=%1&id=%2").arg(after->added).arg(after->id);
    // May report a last item even when the page then fails to decode, so callers must be ready to
    // drop what they began from it.
    auto peek = [nextAfter = std::move(nextAfter)](const Reply& reply) {
        if (nextAfter && reply.status == 200)
            if (const std::optional<Media> last = Decoding::lastItemIfMore(reply.body))
                nextAfter(*last);
    };
    co_return co_await sendDecoded<MediaPage>(Outgoing{path}, *m_replyDecoding, std::move(cancel),
                                              &Decoding::mediaPage, std::move(peek));
}

QCoro::Task<SmsPage> PhoneClient::smsPage(std::optional<SmsMessage> after, CancelToken cancel) {
    QString path = OrrilaProtocol::smsPath;
    if (after)
        path += QStringLiteral("?before=%1&id=%2").arg(after->date).arg(after->id);
    co_return co_await sendDecoded<SmsPage>(Outgoing{path}, *m_replyDecoding, cancel,
                                            &Decoding::smsPage);
}

QCoro::Task<QImage> PhoneClient::thumbnail(Media media, CancelToken cancel) {
    Outgoing outgoing(mediaPath(media.id, QLatin1String("thumbnail")));
    outgoing.maxBodyBytes = maxThumbnailBytes;
    outgoing.lane = ConnectionLanes::Lane::thumbnail;
    // Copied here because the setters may change the member while a pool thread decodes.
    const int side = m_thumbnailSide;
    auto decode = [side](const QByteArray& body, const std::atomic<bool>& abandoned) {
        // The flag is borrowed by reference, which holds only while this decode call runs.
        return ThumbnailDecoder::decode(body, side, [&abandoned] { return bool(abandoned); });
    };
    co_return co_await sendDecoded<QImage>(std::move(outgoing), *m_imageDecoding, cancel, decode);
}

QCoro::Task<void> PhoneClient::download(Media media, int file, CancelToken cancel,
                                        Progress progress) {
    if (m_closed || (cancel && cancel->isCancelled()))
        throw TransportError::cancelled();
    Outgoing outgoing(mediaPath(media.id, QLatin1String("original")));
    outgoing.fd = file;
    outgoing.lane = ConnectionLanes::Lane::original;
    // A negative size allows 0 bytes and then fails the comparison below, as no file has a
    // negative length.
    outgoing.maxFileBytes = std::max<qint64>(0, media.size);
    outgoing.progress = std::move(progress);
    const Reply reply = co_await send(std::move(outgoing), cancel);
    // The status comes before the size, so a 404 is reported as such and not as a file of the
    // wrong length.
    validate(reply.status, nullptr);

    struct stat info {};
    if (::fstat(file, &info) != 0)
        throw FileError(qt_error_string(errno));
    // Compares the whole file, so anything in it beforehand would count: with 1000 bytes expected,
    // 999 or 1001 fail.
    if (qint64(info.st_size) != media.size)
        throw MediaFailure::invalidResponse();
}

QCoro::Task<void> PhoneClient::sendClipboard(QString text, CancelToken cancel) {
    // Measured in UTF-8 bytes, not characters: 32768 two-byte letters make exactly 65536 and pass,
    // one more is refused. The 400 is raised here without asking the phone.
    if (text.isEmpty() || text.toUtf8().size() > clipboardLimitBytes)
        throw MediaFailure::server(400, QStringLiteral("Copy text up to 64 KiB first."));
    // The reply's body is ignored; the decoder's true merely means that validate() accepted the
    // status.
    Outgoing outgoing(OrrilaProtocol::clipboardPath, "POST", Decoding::clipboardRequest(text));
    (void)co_await sendDecoded<bool>(std::move(outgoing), *m_replyDecoding, cancel,
                                     [](const QByteArray&) { return true; });
}

QCoro::Task<std::optional<QString>> PhoneClient::phoneClipboard(CancelToken cancel) {
    auto decode = [](const QByteArray& body) {
        std::optional<QString> text = Decoding::clipboardText(body);
        // Replies may be up to 8 MiB, so the text needs its own limit. Absent text passes through
        // as nullopt.
        if (text && text->toUtf8().size() > clipboardLimitBytes)
            throw MediaFailure::invalidResponse();
        return text;
    };
    co_return co_await sendDecoded<std::optional<QString>>(Outgoing{OrrilaProtocol::clipboardPath},
                                                           *m_replyDecoding, cancel, decode);
}
