/*
 * Answers a phone's HTTPS requests, with the faults the options ask for laid over the normal
 * replies. The constructor prepares TLS and listen opens the port. From there accept wraps each
 * socket in an HttpConnection, handle counts the request and may delay it, and dispatch picks the
 * reply. Forced and garbage replies come first, then pairing, then the token check that guards the
 * remaining routes. The handlers share the token set filled by pair, the media library, the SMS
 * box and the clipboard text, which live in memory for as long as the server does.
 */
#include "PhoneServer.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrlQuery>

#include <climits>
#include <memory>
#include <optional>

namespace {

// Counted in bytes of UTF-8, not in characters; a text of exactly this size still passes.
constexpr qsizetype kClipboardLimit = 65536;

const QString kWrongCode = QStringLiteral("Wrong code. Check the code shown on your phone.");
const QString kExpired = QStringLiteral("Pairing expired. Enter the code shown on your phone.");
// Used for both clipboard refusals: a body the connection marked as too large, and a decoded text
// over the limit.
const QString kTooLong = QStringLiteral("Copy text up to 64 KiB first.");

QByteArray json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void replyJson(HttpConnection* connection, int status, const QJsonObject& object) {
    connection->reply(status, "application/json", json(object));
}

void replyError(HttpConnection* connection, int status, const QString& text) {
    replyJson(connection, status, {{QStringLiteral("error"), text}});
}

// "before" and "id" come together or not at all; anything else is a bad request.
bool readCursor(const QByteArray& query, std::optional<std::pair<qint64, qint64>>& cursor) {
    // No query means the first page, so this succeeds and leaves the cursor unset. The callers
    // take an unset cursor as the sign to refresh their listing.
    if (query.isEmpty())
        return true;
    const QUrlQuery q(QString::fromUtf8(query));
    if (!q.hasQueryItem(QStringLiteral("before")) || !q.hasQueryItem(QStringLiteral("id")))
        return false;
    // toLongLong returns 0 on failure, so without the flags "before=abc" would pass as a real
    // position at 0.
    bool okBefore = false, okId = false;
    const qint64 before = q.queryItemValue(QStringLiteral("before")).toLongLong(&okBefore);
    const qint64 id = q.queryItemValue(QStringLiteral("id")).toLongLong(&okId);
    if (!okBefore || !okId)
        return false;
    // Set only once both numbers have parsed: "before=1700000000000&id=42" gives the pair
    // (1700000000000, 42), while "before=5" alone has already been refused.
    cursor = std::make_pair(before, id);
    return true;
}

} // namespace

// The options, identity and console are held by reference, so they must outlive the server. The
// SMS box is moved in and belongs to it. TLS is set up here so that it is in place before listen
// lets the first client in.
PhoneServer::PhoneServer(const Options& options, const Identity& identity, SmsBox sms,
                         const Console& console, QObject* parent)
    : QObject(parent), m_options(options), m_identity(identity), m_console(console),
      m_library(options.mediaDir), m_sms(std::move(sms)), m_thumbnailer(options.thumbSize),
      m_clipboard(options.clipboard), m_hasClipboard(options.hasClipboard) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(identity.certificate);
    tls.setPrivateKey(identity.key);
    // Clients are not asked for a certificate; they prove themselves with the token from pairing
    // instead.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    m_server.setSslConfiguration(tls);
    // In milliseconds, so a client has 20 seconds to finish the handshake.
    m_server.setHandshakeTimeout(20000);
    m_server.setMaxPendingConnections(256);
    // A socket joins the pending queue only after its TLS handshake, so accept deals with
    // connections that are already encrypted.
    connect(&m_server, &QSslServer::pendingConnectionAvailable, this, &PhoneServer::accept);
}

bool PhoneServer::listen(QString& error) {
    // An empty address means all interfaces. Anything else must be a literal IP address, because
    // QHostAddress does not resolve host names and turns null on them.
    const QHostAddress address = m_options.listenAddress.isEmpty()
                                     ? QHostAddress(QHostAddress::Any)
                                     : QHostAddress(m_options.listenAddress);
    // The null check comes first, so text that is not an address never reaches the socket. Port 0
    // lets the system choose, and port() then reports the real number.
    if (address.isNull() || !m_server.listen(address, m_options.port)) {
        error = QStringLiteral("cannot listen on port %1: %2")
                    .arg(m_options.port)
                    .arg(m_server.errorString());
        return false;
    }
    return true;
}

// Drains the whole queue on each call, so it does not matter how many sockets are waiting when the
// signal arrives.
void PhoneServer::accept() {
    while (m_server.hasPendingConnections()) {
        auto* socket = qobject_cast<QSslSocket*>(m_server.nextPendingConnection());
        if (!socket)
            continue;
        // Turns off the delay that gathers small writes, so short JSON replies leave at once.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto* connection = new HttpConnection(socket, this);
        ++m_connections;
        // The peak is taken from the already raised count: with 2 open and a peak of 2, a new
        // connection makes both 3. When it closes, m_open falls back to 2 and the peak stays at 3.
        m_peakOpen = std::max(m_peakOpen, ++m_open);
        connect(connection, &HttpConnection::requestReceived, this, &PhoneServer::handle);
        // Balances the increment in handle; m_active is right only if each request received is
        // also reported finished once.
        connect(connection, &HttpConnection::requestFinished, this, [this] { --m_active; });
        connect(connection, &HttpConnection::closed, this, [this] {
            --m_open;
            if (m_options.stats)
                printStats();
        });
    }
}

// The peaks and totals cover the whole run, since nothing here resets them; only openConnections
// goes down again. Besides outside callers, the closed handler in accept runs this when the stats
// option is on, after m_open has been lowered.
void PhoneServer::printStats() const {
    m_console.jsonAlways({{QStringLiteral("event"), QStringLiteral("stats")},
                          {QStringLiteral("peakConnections"), m_peakOpen},
                          {QStringLiteral("openConnections"), m_open},
                          {QStringLiteral("connections"), m_connections},
                          {QStringLiteral("requests"), m_requests},
                          {QStringLiteral("peakActiveRequests"), m_peakActive}});
}

// Asks for the listing from the top with a page size no real folder reaches, then requests a
// thumbnail for each item and counts the answers.
void PhoneServer::warmThumbnails(std::function<void()> done) {
    const QList<MediaItem> items = m_library.page(std::nullopt, INT_MAX).items;
    // On the heap and shared by the callbacks, because they may run after this function has
    // returned. The counter is not atomic, so they must all run on one thread.
    auto left = std::make_shared<qsizetype>(items.size());
    // With no items no callback would ever bring the counter to zero, so done is called directly,
    // before this function returns.
    if (*left == 0)
        return done();
    for (const MediaItem& item : items)
        m_thumbnailer.request(item, [left, done](const QByteArray&) {
            // The image itself is ignored, so an item without a thumbnail counts as well. With 3
            // items the counter goes 2, 1, 0 and the third answer calls done.
            if (--*left == 0)
                done();
        });
}

// Connections stay open and the pairing code stays the same, so a client can pair again at once.
// Since the token is checked in dispatch, a request still waiting out its delay is refused too.
void PhoneServer::revokeTokens() {
    m_tokens.clear();
}

// Counts the request before any delay, so requests that are waiting count as active and show up in
// the peak.
void PhoneServer::handle(HttpConnection* connection, const HttpRequest& request) {
    ++m_requests;
    m_peakActive = std::max(m_peakActive, ++m_active);
    // The connection may be deleted while the timer runs; the guard then turns null and the
    // request is dropped. The request is copied into the lambda because the reference need not
    // last that long.
    QPointer<HttpConnection> guard(connection);
    auto run = [this, guard, request] {
        if (guard)
            dispatch(guard, request);
    };
    // Each request gets its own timer, so delays run side by side and do not add up.
    if (m_options.delayMs > 0)
        QTimer::singleShot(m_options.delayMs, this, run);
    else
        run();
}

// The order of the checks is the rule here. Forced replies and garbage come before the method and
// token checks, so they also work on pairing and for clients without a token. Among forced entries
// the first match in the list wins. Patterns are not anchored: "thumbnail" matches
// "/v1/media/7/thumbnail".
void PhoneServer::dispatch(HttpConnection* connection, const HttpRequest& request) {
    for (const ForcedStatus& forced : m_options.forced) {
        if (!forced.pattern.match(request.path).hasMatch())
            continue;
        // The flag, not the text, decides the kind of body, so an empty error text can still be
        // sent as JSON.
        if (forced.hasErrorText)
            replyError(connection, forced.status, forced.errorText);
        else
            connection->reply(forced.status, "text/plain",
                              "Status " + QByteArray::number(forced.status) + " forced\n");
        return;
    }
    for (const QRegularExpression& garbage : m_options.garbage) {
        if (garbage.match(request.path).hasMatch())
            return connection->reply(200, "application/octet-stream", "\x01garbage{not json\n");
    }
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";
    // Must stay ahead of the token check, because a client that is pairing has no token yet.
    if (request.path == QLatin1String("/v1/pair")) {
        if (!post)
            return replyError(connection, 405, QStringLiteral("Method not allowed."));
        return pair(connection, request);
    }
    // What a server says for a wrong or revoked token: the client must not answer it.
    if (!authorised(request))
        return connection->reply(401, "application/json",
                                 json({{QStringLiteral("error"), kExpired}}),
                                 "WWW-Authenticate: Bearer realm=\"orrila\"\r\n");

    if (request.path == QLatin1String("/v1/clipboard")) {
        if (!get && !post)
            return replyError(connection, 405, QStringLiteral("Method not allowed."));
        return clipboard(connection, request);
    }
    if (request.path == QLatin1String("/v1/media") || request.path == QLatin1String("/v1/sms")) {
        if (!get)
            return replyError(connection, 405, QStringLiteral("Method not allowed."));
        if (request.path == QLatin1String("/v1/media"))
            return mediaPage(connection, request);
        return smsPage(connection, request);
    }
    // Static, so the pattern is compiled once. Ids may be negative, and 19 digits is the length of
    // the largest qint64.
    static const QRegularExpression itemPath(
        QStringLiteral("^/v1/media/(-?[0-9]{1,19})/(thumbnail|original)$"));
    const QRegularExpressionMatch match = itemPath.match(request.path);
    if (match.hasMatch()) {
        if (!get)
            return replyError(connection, 405, QStringLiteral("Method not allowed."));
        bool ok = false;
        const qint64 id = match.captured(1).toLongLong(&ok);
        // Nineteen digits can still overflow: 9999999999999999999 fits the pattern but not a
        // qint64, and is answered like an unknown item.
        if (!ok)
            return replyError(connection, 404, QStringLiteral("Not found."));
        if (match.captured(2) == QLatin1String("thumbnail"))
            return thumbnail(connection, id);
        return original(connection, id);
    }
    // Reached only with a valid token; without one, an unknown path has already been answered with
    // 401.
    replyError(connection, 404, QStringLiteral("Not found."));
}

// The scheme must be spelled exactly "Bearer " with its space, 7 characters, and what follows must
// equal an issued token byte for byte.
bool PhoneServer::authorised(const HttpRequest& request) const {
    const QByteArray value = request.header("authorization");
    if (!value.startsWith("Bearer "))
        return false;
    return m_tokens.contains(value.mid(7));
}

void PhoneServer::pair(HttpConnection* connection, const HttpRequest& request) {
    if (request.bodyTooLarge)
        return replyError(connection, 413, QStringLiteral("Request too large."));
    const QJsonDocument doc = QJsonDocument::fromJson(request.body);
    // On a document that is not an object, object() is empty and the value undefined, so reading
    // before the check below is harmless. A code sent as a JSON number is refused with 400, not
    // compared.
    const QJsonValue code = doc.object().value(QLatin1String("code"));
    if (!doc.isObject() || !code.isString())
        return replyError(connection, 400, QStringLiteral("Bad request."));
    if (code.toString() != m_options.code)
        return replyError(connection, 403, kWrongCode);
    // Eight 32-bit values fill exactly these 32 bytes; change both numbers together, or bytes stay
    // uninitialised or the write runs past the end.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 8);
    // The URL-safe alphabet without padding gives 43 characters that fit a header as they are.
    const QByteArray token =
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // Earlier tokens stay valid, so several clients can be paired at the same time.
    m_tokens.insert(token);
    replyJson(connection, 200, {{QStringLiteral("token"), QString::fromLatin1(token)}});
}

void PhoneServer::mediaPage(HttpConnection* connection, const HttpRequest& request) {
    std::optional<std::pair<qint64, qint64>> cursor;
    if (!readCursor(request.query, cursor))
        return replyError(connection, 400, QStringLiteral("Bad cursor."));
    if (!cursor)
        m_library.rescan(); // a fresh listing sees files added since
    // Later pages use the listing from the last rescan, so following a cursor does not read the
    // folder again.
    const MediaSlice slice = m_library.page(cursor, m_options.pageSize);
    QJsonArray items;
    for (const MediaItem& item : slice.items)
        items.append(QJsonObject{{QStringLiteral("id"), item.id},
                                 {QStringLiteral("name"), item.name},
                                 {QStringLiteral("mime"), item.mime},
                                 {QStringLiteral("size"), item.size},
                                 {QStringLiteral("added"), item.added},
                                 {QStringLiteral("duration"), item.duration}});
    replyJson(connection, 200,
              {{QStringLiteral("items"), items},
               {QStringLiteral("more"), slice.more},
               {QStringLiteral("mode"), m_options.mode}});
}

void PhoneServer::thumbnail(HttpConnection* connection, qint64 id) {
    const std::optional<MediaItem> item = m_library.find(id);
    if (!item)
        return replyError(connection, 404, QStringLiteral("Not found."));
    // The thumbnail may be ready only after the client has gone, so the callback holds a guard and
    // not the bare pointer.
    QPointer<HttpConnection> guard(connection);
    m_thumbnailer.request(*item, [guard](const QByteArray& jpeg) {
        if (!guard)
            return;
        // An empty image is how a failed thumbnail is reported.
        if (jpeg.isEmpty())
            replyError(guard, 500, QStringLiteral("Thumbnail unavailable."));
        else
            guard->reply(200, "image/jpeg", jpeg);
    });
}

void PhoneServer::original(HttpConnection* connection, qint64 id) {
    const std::optional<MediaItem> item = m_library.find(id);
    if (!item)
        return replyError(connection, 404, QStringLiteral("Not found."));
    // The size as listed: a file that changed since is served short and cut, as a phone would.
    FileReply file;
    file.path = item->path;
    file.contentType = item->mime.toUtf8();
    file.fromFile = item->size;
    file.announced = item->size;
    // At most one of the three faults applies, in this order. For a 1000-byte file and a value of
    // 100: truncating sends and announces 900, cutting sends 900 but announces 1000, and
    // oversizing announces 1100 with 100 bytes of padding. The max keeps the count at 0 when the
    // value exceeds the file size.
    if (m_options.truncateOriginals > 0) {
        file.fromFile = std::max<qint64>(0, item->size - m_options.truncateOriginals);
        file.announced = file.fromFile;
    } else if (m_options.cutOriginals > 0) {
        file.fromFile = std::max<qint64>(0, item->size - m_options.cutOriginals);
        file.closeAfter = true;
    } else if (m_options.oversizeOriginals > 0) {
        file.padding = m_options.oversizeOriginals;
        file.announced = item->size + file.padding;
    }
    // The 404 is a second reply on the same connection, so it relies on replyFile having sent
    // nothing when it returns false.
    if (!connection->replyFile(file))
        replyError(connection, 404, QStringLiteral("Not found."));
}

void PhoneServer::smsPage(HttpConnection* connection, const HttpRequest& request) {
    std::optional<std::pair<qint64, qint64>> cursor;
    if (!readCursor(request.query, cursor))
        return replyError(connection, 400, QStringLiteral("Bad cursor."));
    // As the media listing rescans its folder, the newest page reads the SMS file again, so
    // messages can arrive while the phone runs. A file that does not read keeps the old box.
    if (!cursor && !m_options.smsFile.isEmpty()) {
        // Read into a spare box, because fromFile empties its target before it has checked the
        // messages. The current box is replaced only on success.
        SmsBox reread;
        QString error;
        if (SmsBox::fromFile(m_options.smsFile, reread, error))
            m_sms = std::move(reread);
    }
    const SmsSlice slice = m_sms.page(cursor, m_options.smsPageSize);
    QJsonArray items;
    for (const Sms& sms : slice.items)
        items.append(QJsonObject{{QStringLiteral("id"), sms.id},
                                 {QStringLiteral("sender"), sms.sender},
                                 {QStringLiteral("body"), sms.body},
                                 {QStringLiteral("date"), sms.date}});
    replyJson(connection, 200,
              {{QStringLiteral("items"), items}, {QStringLiteral("more"), slice.more}});
}

void PhoneServer::clipboard(HttpConnection* connection, const HttpRequest& request) {
    if (request.method == "GET") {
        QJsonObject reply;
        // An unset clipboard gives an empty object, while one set to an empty text gives "text"
        // with an empty string.
        if (m_hasClipboard)
            reply.insert(QStringLiteral("text"), m_clipboard);
        return replyJson(connection, 200, reply);
    }
    // From here the method is POST, as dispatch lets no other through.
    if (request.bodyTooLarge)
        return replyError(connection, 413, kTooLong);
    const QJsonDocument doc = QJsonDocument::fromJson(request.body);
    const QJsonValue text = doc.object().value(QLatin1String("text"));
    if (!doc.isObject() || !text.isString())
        return replyError(connection, 400, QStringLiteral("Bad request."));
    // Measured after conversion, since one character can take several bytes: 30000 euro signs are
    // 90000 bytes and are refused.
    if (text.toString().toUtf8().size() > kClipboardLimit)
        return replyError(connection, 413, kTooLong);
    // Stored only after the checks, so a refused request leaves the old text in place.
    m_clipboard = text.toString();
    m_hasClipboard = true;
    // Only the length is logged, not the text; it counts UTF-16 units, so an emoji can count as 2.
    m_console.say(QStringLiteral("Clipboard received (%1 characters)").arg(m_clipboard.size()));
    replyJson(connection, 200, {});
}
