#include "protocol/PhoneClient.h"

#include "protocol/Decoding.h"
#include "protocol/Errors.h"
#include "protocol/Protocol.h"
#include "protocol/ReplyTransfer.h"
#include "protocol/RequestGate.h"

#include <QAuthenticator>
#include <QCoro/QCoroNetworkReply>
#include <QDir>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QTemporaryFile>
#include <QUrl>
#include <sys/stat.h>

namespace {

constexpr qint64 clipboardLimitBytes = 65536;

// Keeps no cookie: nothing of a phone session outlives the request that got it.
class NoCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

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

// The errors Qt derives from an HTTP status: the reply itself arrived and is judged by validate().
bool isStatusError(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolUnknownError:
        return true;
    default:
        return false;
    }
}

QString mediaPath(qint64 id, QLatin1String what) {
    return OrrilaProtocol::pagePath + u'/' + QString::number(id) + u'/' + what;
}

// Removes a download's temporary file on every way out but success.
class TemporaryFileGuard {
public:
    explicit TemporaryFileGuard(QString path) : m_path(std::move(path)) {}
    ~TemporaryFileGuard() {
        if (!m_path.isEmpty())
            QFile::remove(m_path);
    }
    TemporaryFileGuard(const TemporaryFileGuard&) = delete;
    TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;
    QString release() { return std::exchange(m_path, {}); }

private:
    QString m_path;
};

} // namespace

PhoneClient::PhoneClient(Phone phone, QObject* parent)
    : QObject(parent), m_phone(std::move(phone)), m_network(new QNetworkAccessManager(this)),
      m_gate(std::make_unique<RequestGate>(maxConcurrentRequests)) {
    m_network->setCookieJar(new NoCookieJar(m_network));
    // The phone is on the local network; nothing goes through a proxy.
    m_network->setProxy(QNetworkProxy::NoProxy);
    // A server asking for HTTP authentication is not the phone: refuse, as a cancellation.
    connect(m_network, &QNetworkAccessManager::authenticationRequired, this,
            [this](QNetworkReply* reply, QAuthenticator*) {
                for (const QPointer<ReplyTransfer>& transfer : std::as_const(m_transfers))
                    if (transfer && transfer->isWatching(reply)) {
                        transfer->cancel();
                        return;
                    }
                reply->abort();
            });
}

PhoneClient::~PhoneClient() {
    close();
}

void PhoneClient::close() {
    m_closed = true;
    m_gate->cancelAll();
    const auto transfers = std::exchange(m_transfers, {});
    for (const QPointer<ReplyTransfer>& transfer : transfers)
        if (transfer)
            transfer->cancel();
}

std::shared_ptr<const QString> PhoneClient::token() const {
    const QMutexLocker lock(&m_tokenLock);
    return m_token;
}

QNetworkRequest PhoneClient::makeRequest(const QString& path, bool json) const {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(m_phone.host);
    if (m_phone.port <= 0 || m_phone.port > 65535)
        throw MediaFailure::invalidResponse();
    url.setPort(int(m_phone.port));
    const qsizetype mark = path.indexOf(u'?');
    const QString pathPart = mark < 0 ? path : path.left(mark);
    const QString query = mark < 0 ? QString() : path.mid(mark + 1);
    if (!pathPart.isEmpty())
        url.setPath(pathPart, QUrl::DecodedMode);
    if (!query.isEmpty())
        url.setQuery(query, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        throw MediaFailure::invalidResponse();

    QNetworkRequest request(url);
    // The manager has no cache, so every request goes to the phone; AlwaysNetwork would add
    // Cache-Control and Pragma headers of our own.
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Over HTTP/2, Qt 6.4 may send requests between `encrypted` and an abort (CVE-2024-39936).
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // No authority or host-name check: the certificate is judged by its fingerprint alone.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    request.setSslConfiguration(tls);
    if (json)
        request.setRawHeader("Content-Type", "application/json");
    if (const std::shared_ptr<const QString> current = token())
        request.setRawHeader("Authorization", "Bearer " + current->toUtf8());
    return request;
}

QCoro::Task<PhoneClient::Reply> PhoneClient::send(QString path, QByteArray method, QByteArray body,
                                                  CancelToken cancel, QFile* file) {
    if (m_closed || (cancel && cancel->isCancelled()))
        throw TransportError::cancelled();
    // Fails at once for a phone whose address makes no URL.
    (void)makeRequest(path, false);

    RequestGate::Permit permit = co_await m_gate->acquire(cancel);
    // close() refuses every waiter, so the client is still here.
    if (m_closed)
        throw TransportError::cancelled();

    // Built when it leaves, so it carries the token held then.
    const QNetworkRequest request = makeRequest(path, method == "POST");
    QNetworkReply* reply =
        method == "POST" ? m_network->post(request, body) : m_network->get(request);
    auto* transfer = new ReplyTransfer(
        reply, m_phone.fingerprint, {m_idleTimeout, m_transferLimit, maxReplyBytes}, cancel, file);
    m_transfers.append(transfer);
    const auto cleanup = qScopeGuard([reply, transfer] {
        // Qt resumes us from inside the reply's finished signal: delete later.
        reply->deleteLater();
        transfer->deleteLater();
    });

    co_await reply;

    m_transfers.removeAll(transfer);
    m_transfers.removeAll(nullptr);
    transfer->finish();
    switch (transfer->aborted()) {
    case ReplyTransfer::Abort::cancelled:
        throw TransportError::cancelled();
    case ReplyTransfer::Abort::timedOut:
        throw TransportError(QNetworkReply::TimeoutError, QStringLiteral("The request timed out."));
    case ReplyTransfer::Abort::tooLarge:
        throw MediaFailure::invalidResponse();
    case ReplyTransfer::Abort::fileError:
        throw FileError(transfer->fileErrorText());
    case ReplyTransfer::Abort::none:
        break;
    }

    const QNetworkReply::NetworkError error = reply->error();
    // A refused certificate or authentication challenge.
    if (error == QNetworkReply::OperationCanceledError)
        throw TransportError::cancelled();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (error != QNetworkReply::NoError)
            throw TransportError(error, reply->errorString());
        throw MediaFailure::invalidResponse();
    }
    if (error != QNetworkReply::NoError && !isStatusError(error))
        throw TransportError(error, reply->errorString());
    co_return Reply{status.toInt(), transfer->body()};
}

QCoro::Task<void> PhoneClient::pair(QString code, CancelToken cancel) {
    const Reply reply =
        co_await send(OrrilaProtocol::pairPath, "POST", Decoding::pairingRequest(code), cancel);
    validate(reply.status, &reply.body);
    const QString token = Decoding::pairingToken(reply.body);
    auto next = std::make_shared<const QString>(token);
    const QMutexLocker lock(&m_tokenLock);
    m_token = std::move(next);
}

QCoro::Task<MediaPage> PhoneClient::page(std::optional<Media> after, CancelToken cancel) {
    QString path = OrrilaProtocol::pagePath;
    if (after)
        path += QStringLiteral("?before=%1&id=%2").arg(after->added).arg(after->id);
    const Reply reply = co_await send(path, "GET", {}, cancel);
    validate(reply.status, &reply.body);
    co_return Decoding::mediaPage(reply.body);
}

QCoro::Task<SmsPage> PhoneClient::smsPage(std::optional<SmsMessage> after, CancelToken cancel) {
    QString path = OrrilaProtocol::smsPath;
    if (after)
        path += QStringLiteral("?before=%1&id=%2").arg(after->date).arg(after->id);
    const Reply reply = co_await send(path, "GET", {}, cancel);
    validate(reply.status, &reply.body);
    co_return Decoding::smsPage(reply.body);
}

QCoro::Task<QImage> PhoneClient::thumbnail(Media media, CancelToken cancel) {
    const Reply reply =
        co_await send(mediaPath(media.id, QLatin1String("thumbnail")), "GET", {}, cancel);
    validate(reply.status, &reply.body);
    // Qt's default allocation limit stays in force against oversized images.
    QImage image = QImage::fromData(reply.body);
    if (image.isNull())
        throw MediaFailure::invalidResponse();
    co_return image;
}

QCoro::Task<QString> PhoneClient::download(Media media, QString directory, CancelToken cancel) {
    if (m_closed || (cancel && cancel->isCancelled()))
        throw TransportError::cancelled();
    // Hidden, owner-only (0600), and beside the destination so moving it there is a rename.
    QTemporaryFile file(QDir(directory).filePath(QStringLiteral(".orrila-XXXXXX.part")));
    file.setAutoRemove(false);
    if (!file.open())
        throw FileError(file.errorString());
    TemporaryFileGuard guard(file.fileName());

    const Reply reply =
        co_await send(mediaPath(media.id, QLatin1String("original")), "GET", {}, cancel, &file);
    if (!file.flush())
        throw FileError(file.errorString());
    file.close();
    validate(reply.status, nullptr);

    struct stat info {};
    if (::stat(QFile::encodeName(file.fileName()).constData(), &info) != 0)
        throw FileError(qt_error_string(errno));
    if (qint64(info.st_size) != media.size)
        throw MediaFailure::invalidResponse();
    co_return guard.release();
}

QCoro::Task<void> PhoneClient::sendClipboard(QString text, CancelToken cancel) {
    if (text.isEmpty() || text.toUtf8().size() > clipboardLimitBytes)
        throw MediaFailure::server(400, QStringLiteral("Copy text up to 64 KiB first."));
    const Reply reply = co_await send(OrrilaProtocol::clipboardPath, "POST",
                                      Decoding::clipboardRequest(text), cancel);
    validate(reply.status, &reply.body);
}

QCoro::Task<std::optional<QString>> PhoneClient::phoneClipboard(CancelToken cancel) {
    const Reply reply = co_await send(OrrilaProtocol::clipboardPath, "GET", {}, cancel);
    validate(reply.status, &reply.body);
    std::optional<QString> text = Decoding::clipboardText(reply.body);
    if (text && text->toUtf8().size() > clipboardLimitBytes)
        throw MediaFailure::invalidResponse();
    co_return text;
}
