/*
 * Plays the phone's side of the protocol for tests, answering from lists and settings that a test
 * fills in. The answer to a request is computed as it arrives; it is then sent at once, or parked
 * with its responder while a held prefix matches, until release() sends it. Replies set by a test
 * are tried first, then pairing, then the token check, then the other routes. Media and messages
 * are paged by the same cursor rule.
 */
#include "support/FakePhone.h"

#include "support/TestCertificates.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>

namespace {
// Bounds both waits below. They end as soon as their condition holds, so only a failing wait takes
// the full twenty seconds.
constexpr int waitMs = 20000;

TestResponse json(const QJsonObject& object) {
    return TestResponse{200, QJsonDocument(object).toJson(QJsonDocument::Compact), {}};
}

// The position after the item with this id in a newest-first list, from a "before=..&id=.."
// query; 0 without a cursor.
template <typename Record>
qsizetype startAfter(const QList<Record>& records, const QString& query) {
    if (query.isEmpty())
        return 0;
    // Only the id decides the position; the "before" value is not read. An id that is missing or
    // not a number becomes 0 and is looked up like any other.
    const qint64 id = QUrlQuery(query).queryItemValue(QStringLiteral("id")).toLongLong();
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (records[i].id == id)
            return i + 1;
    }
    // An unknown id counts as the end of the list: the page comes out empty instead of starting
    // again from the top.
    return records.size();
}
} // namespace

FakePhone::FakePhone(bool otherCertificate, QObject* parent) : QObject(parent) {
    if (otherCertificate) {
        // The other identity is set before listen(), so even the first connection meets it.
        const auto& identity = TestCertificates::leafB();
        m_server.useChain({identity.certificate}, identity.key);
    }
    m_server.listen();
    m_server.setDeferredHandler([this](const TestRequest& request, TestResponder responder) {
        // The answer is made before the check for held prefixes. A held request has thus already
        // had its effect, such as a recorded clipboard text, and its answer shows the state at
        // arrival, not at release.
        TestResponse response = answer(request);
        const QString path = QString::fromUtf8(request.path);
        for (const QString& prefix : std::as_const(m_held)) {
            if (path.startsWith(prefix)) {
                m_waiting.append({responder, std::move(response)});
                // One matching prefix is enough; going on could park the same request twice.
                return;
            }
        }
        responder.send(std::move(response));
    });
}

Phone FakePhone::phone(const QString& id) const {
    return m_server.phone(id);
}

void FakePhone::replyWith(const QString& prefix, TestResponse response) {
    replyWith(prefix, [response](const TestRequest&) { return response; });
}

void FakePhone::replyWith(const QString& prefix,
                          std::function<TestResponse(const TestRequest&)> reply) {
    // The newest reply goes first and wins. A reply for "/v1/media" added after one for
    // "/v1/media/5/" hides it; added in the opposite order, both take effect.
    m_overrides.prepend({prefix, std::move(reply)});
}

bool FakePhone::waitForHeld(int count) {
    return QTest::qWaitFor([&] { return heldCount() >= count; }, waitMs);
}

void FakePhone::release() {
    // Clearing the prefixes first means that requests arriving from now on are answered at once.
    m_held.clear();
    // The parked answers are moved out before sending, so the loop runs over a list that nothing
    // else changes and a second release() cannot send them again.
    const auto waiting = std::exchange(m_waiting, {});
    for (const auto& [responder, response] : waiting)
        responder.send(response);
}

// Matches the start of the path with its query, so "/v1/media" also counts page, thumbnail and
// original requests.
int FakePhone::count(const QString& prefix) const {
    int n = 0;
    for (const TestRequest& request : m_server.requests()) {
        if (QString::fromUtf8(request.path).startsWith(prefix))
            ++n;
    }
    return n;
}

bool FakePhone::waitForRequests(const QString& prefix, int n) {
    return QTest::qWaitFor([&] { return count(prefix) >= n; }, waitMs);
}

// The bytes follow from id and size alone, so a test can work out what a download must contain.
// Item 3 passes 21 to the pattern.
QByteArray FakePhone::originalBytes(const Media& media) {
    return TestResponse::patternBytes(media.id * 7, media.size);
}

Media FakePhone::item(qint64 id, qint64 size, const QString& name) {
    Media media;
    media.id = id;
    media.name = name.isEmpty() ? QStringLiteral("DCIM/Camera/IMG_%1.jpg").arg(id) : name;
    media.mime = QStringLiteral("image/jpeg");
    media.size = size;
    // A larger id is an older item: id 1 gets 1699999999999 and id 2 gets 1699999999998. Adding
    // items by rising id therefore gives a newest-first list.
    media.added = 1700000000000 - id;
    media.duration = 0;
    return media;
}

// Dates fall by 1000 per id, so rising ids are again newest first. Id 5 gets the sender
// +44700000005.
SmsMessage FakePhone::message(qint64 id, const QString& body) {
    return SmsMessage(id, QStringLiteral("+4470000000%1").arg(id),
                      body.isEmpty() ? QStringLiteral("Message %1").arg(id) : body,
                      1700000000000 - id * 1000);
}

TestResponse FakePhone::error(int status, const QString& text) {
    TestResponse response = json(QJsonObject{{QStringLiteral("error"), text}});
    // json() sets status 200, so it has to be replaced afterwards.
    response.status = status;
    return response;
}

TestResponse FakePhone::answer(const TestRequest& request) {
    const QString full = QString::fromUtf8(request.path);
    // These prefixes see the query too, and they apply before the token check, so a test can
    // replace any answer, even the one to pairing.
    for (const auto& [prefix, reply] : std::as_const(m_overrides)) {
        if (full.startsWith(prefix))
            return reply(request);
    }
    // The routes compare the path alone: "/v1/media?before=9&id=4" splits into "/v1/media" and
    // "before=9&id=4".
    const qsizetype mark = full.indexOf(QLatin1Char('?'));
    const QString path = mark < 0 ? full : full.left(mark);
    const QString query = mark < 0 ? QString() : full.mid(mark + 1);

    // Pairing comes before the token check because the client has no token until this succeeds.
    // Other methods on this path fall through to the check and end in 404.
    if (path == QLatin1String("/v1/pair") && request.method == "POST") {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        if (body.value(QStringLiteral("code")).toString() != code)
            return error(403, QStringLiteral("Wrong code. Check the code on your phone."));
        return json(QJsonObject{{QStringLiteral("token"), token}});
    }
    // The whole header value must match; a missing header is refused as well.
    if (request.headers.value("authorization") != "Bearer " + token.toUtf8())
        return error(401, QStringLiteral("Pairing expired. Pair again."));

    // Ids may be negative, so "/v1/media/-12/original" asks for -12. A last word other than the
    // two handled below ends in 404.
    static const QRegularExpression itemPath(QStringLiteral("^/v1/media/(-?\\d+)/(\\w+)$"));
    if (path == QLatin1String("/v1/media"))
        return mediaPage(query);
    if (const auto match = itemPath.match(path); match.hasMatch()) {
        const qint64 id = match.captured(1).toLongLong();
        if (match.captured(2) == QLatin1String("thumbnail"))
            return thumbnail(id);
        if (match.captured(2) == QLatin1String("original"))
            return original(id);
    }
    if (path == QLatin1String("/v1/sms"))
        return smsPage(query);
    if (path == QLatin1String("/v1/clipboard")) {
        if (request.method == "POST") {
            clipboardReceived.append(QJsonDocument::fromJson(request.body)
                                         .object()
                                         .value(QStringLiteral("text"))
                                         .toString());
            return json({});
        }
        QJsonObject body;
        // Without a clipboard value the answer is still 200, with the "text" key left out. That
        // lets a client tell no text from an empty one.
        if (clipboard)
            body.insert(QStringLiteral("text"), *clipboard);
        return json(body);
    }
    return error(404, QStringLiteral("Not found."));
}

TestResponse FakePhone::mediaPage(const QString& query) const {
    const qsizetype start = startAfter(media, query);
    QJsonArray items;
    // With 5 items and a page size of 2, a cursor on the second item starts at index 2, sends 2
    // and 3, and reports more since 4 < 5. The next page starts at 4, sends one item and reports
    // no more.
    for (qsizetype i = start; i < std::min(media.size(), start + pageSize); ++i) {
        const Media& m = media[i];
        items.append(QJsonObject{{QStringLiteral("id"), m.id},
                                 {QStringLiteral("name"), m.name},
                                 {QStringLiteral("mime"), m.mime},
                                 {QStringLiteral("size"), m.size},
                                 {QStringLiteral("added"), m.added},
                                 {QStringLiteral("duration"), m.duration}});
    }
    return json(
        QJsonObject{{QStringLiteral("items"), items},
                    {QStringLiteral("more"), start + pageSize < media.size()},
                    {QStringLiteral("mode"), mode == ServingMode::light ? QStringLiteral("light")
                                                                        : QStringLiteral("fast")}});
}

TestResponse FakePhone::smsPage(const QString& query) const {
    const qsizetype start = startAfter(sms, query);
    QJsonArray items;
    // Pages as the media list does, but with its own page size.
    for (qsizetype i = start; i < std::min(sms.size(), start + smsPageSize); ++i) {
        const SmsMessage& m = sms[i];
        items.append(QJsonObject{{QStringLiteral("id"), m.id},
                                 {QStringLiteral("sender"), m.sender},
                                 {QStringLiteral("body"), m.body},
                                 {QStringLiteral("date"), m.date}});
    }
    return json(QJsonObject{{QStringLiteral("items"), items},
                            {QStringLiteral("more"), start + smsPageSize < sms.size()}});
}

TestResponse FakePhone::thumbnail(qint64 id) const {
    QImage image(8, 8, QImage::Format_RGB32);
    // The factor is odd, so ids that differ in their low 24 bits get different colours, and a test
    // can tell thumbnails apart. Id 1 gives 0x3779b1. Ids absent from the media list get a picture
    // too.
    image.fill(QColor::fromRgb(QRgb(0xff000000 | (quint32(id) * 2654435761u & 0xffffff))));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    TestResponse response{200, png, {}};
    response.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "image/png"));
    return response;
}

TestResponse FakePhone::original(qint64 id) const {
    // Unlike a thumbnail, an original needs a listed item, since its size comes from there.
    for (const Media& m : media) {
        if (m.id == id)
            return TestResponse{200, originalBytes(m), {}};
    }
    return error(404, QStringLiteral("Not found."));
}
