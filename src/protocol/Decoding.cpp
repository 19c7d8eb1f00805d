/*
 * Turns JSON reply bodies into the program's types and builds the small JSON bodies it sends. The
 * page, token and clipboard readers parse the whole body and check the type of each member they
 * read, throwing DecodingError when it does not fit. lastItemIfMore() and errorText() report
 * unusable input as no value instead. lastItemIfMore() scans the raw bytes and parses just one
 * item, so what it skips is not validated.
 */
#include "protocol/Decoding.h"

#include <QSet>
#include <cstring>

#include "protocol/Errors.h"
#include "protocol/JsonNumber.h"
#include "protocol/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace {

[[noreturn]] void fail(const QString& text) {
    throw DecodingError(text);
}

QJsonObject parseObject(const QByteArray& body) {
    QJsonParseError error{};
    const QJsonDocument doc =
        QJsonDocument::fromJson(JsonText::withEscapedByteOrderMarks(body), &error);
    if (error.error != QJsonParseError::NoError)
        fail(
            QStringLiteral("The data couldn’t be read because it isn’t in the correct format (%1).")
                .arg(error.errorString()));
    if (!doc.isObject())
        fail(QStringLiteral("Expected a JSON object at the top level."));
    return doc.object();
}

// A member that is JSON null counts as present here and fails the caller's type check: {"id":
// null} gives "Expected a whole number", a missing id "No value associated".
QJsonValue member(const QJsonObject& object, const QString& key) {
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        fail(QStringLiteral("No value associated with key \"%1\".").arg(key));
    return it.value();
}

void typeMismatch(const QString& key, const char* expected) {
    fail(QStringLiteral("Expected %1 for key \"%2\".").arg(QLatin1String(expected), key));
}

qint64 integer(const QJsonObject& object, const QString& key) {
    const QJsonValue value = member(object, key);
    // Qt calls every JSON number a double, so this sorts out non-numbers; wholeNumber() decides
    // whether the value is usable.
    if (!value.isDouble())
        typeMismatch(key, "a whole number");
    const std::optional<qint64> number = wholeNumber(value);
    if (!number)
        fail(QStringLiteral("Number for key \"%1\" does not fit in a 64-bit integer.").arg(key));
    return *number;
}

QString text(const QJsonObject& object, const QString& key) {
    const QJsonValue value = member(object, key);
    if (!value.isString())
        typeMismatch(key, "a string");
    return value.toString();
}

bool truth(const QJsonObject& object, const QString& key) {
    const QJsonValue value = member(object, key);
    if (!value.isBool())
        typeMismatch(key, "a boolean");
    return value.toBool();
}

QJsonArray array(const QJsonObject& object, const QString& key) {
    const QJsonValue value = member(object, key);
    if (!value.isArray())
        typeMismatch(key, "an array");
    return value.toArray();
}

QJsonObject element(const QJsonValue& value) {
    if (!value.isObject())
        fail(QStringLiteral("Expected a JSON object in \"items\"."));
    return value.toObject();
}

// `mimes` holds the types met so far: a page has a few, shared by its items instead of one copy
// each (a long listing keeps every item).
Media media(const QJsonObject& o, QSet<QString>& mimes) {
    Media m;
    m.id = integer(o, QStringLiteral("id"));
    m.name = text(o, QStringLiteral("name"));
    // insert() returns the element already in the set when there is an equal one, so the items
    // share that string's data through Qt's implicit sharing.
    m.mime = *mimes.insert(text(o, QStringLiteral("mime")));
    m.size = integer(o, QStringLiteral("size"));
    m.added = integer(o, QStringLiteral("added"));
    m.duration = integer(o, QStringLiteral("duration"));
    return m;
}

SmsMessage sms(const QJsonObject& o) {
    // Read in this order, so the first bad field is the one reported.
    const qint64 id = integer(o, QStringLiteral("id"));
    QString sender = text(o, QStringLiteral("sender"));
    QString body = text(o, QStringLiteral("body"));
    const qint64 date = integer(o, QStringLiteral("date"));
    return SmsMessage(id, std::move(sender), std::move(body), date);
}

// Built through QJsonDocument so that quotes and control characters are escaped: the code 1"2
// becomes {"code":"1\"2"}.
QByteArray oneStringMember(const QString& key, const QString& value) {
    return QJsonDocument(QJsonObject{{key, value}}).toJson(QJsonDocument::Compact);
}

} // namespace

namespace Decoding {

// One bad item or an unknown mode fails the whole page; no partial page is returned.
MediaPage mediaPage(const QByteArray& body) {
    const QJsonObject o = parseObject(body);
    MediaPage page;
    const QJsonArray items = array(o, QStringLiteral("items"));
    page.items.reserve(items.size());
    QSet<QString> mimes;
    for (const QJsonValue& item : items)
        page.items.append(media(element(item), mimes));
    page.more = truth(o, QStringLiteral("more"));
    const QString mode = text(o, QStringLiteral("mode"));
    if (mode == QLatin1String("fast"))
        page.mode = ServingMode::fast;
    else if (mode == QLatin1String("light"))
        page.mode = ServingMode::light;
    else
        fail(
            QStringLiteral("Cannot initialize ServingMode from invalid String value %1").arg(mode));
    return page;
}

std::optional<Media> lastItemIfMore(const QByteArray& body) {
    // One pass over the structure: strings skipped whole, the top level's keys noted, the start
    // and end of each object directly in the top level's "items" array kept.
    const char* const begin = body.constData();
    const char* const end = begin + body.size();
    // Brackets open at this point. In {"items":[{"id":1},{"id":2}],"more":true} the array opens at
    // depth 1 and each item at depth 2; `last` ends as {"id":2}.
    int depth = 0;
    bool expectKey = false;
    QByteArrayView key;
    bool inItems = false;
    bool more = false;
    const char* itemStart = nullptr;
    QByteArrayView last;
    for (const char* p = begin; p < end; ++p) {
        switch (*p) {
        case '"': {
            // Most of a page is strings: find their ends with memchr, an odd run of backslashes
            // before a quote escapes it.
            const char* const start = p + 1;
            for (;;) {
                p = static_cast<const char*>(std::memchr(p + 1, '"', end - p - 1));
                // No closing quote: the body is cut short.
                if (!p)
                    return std::nullopt;
                // Stops at the string's start. In a\" one backslash escapes the quote and the
                // search goes on; in a\\" two are an escaped backslash, so the quote ends the
                // string.
                const char* slash = p;
                while (slash > start && slash[-1] == '\\')
                    --slash;
                if ((p - slash) % 2 == 0)
                    break;
            }
            // Kept as raw bytes, without decoding escapes, and only in key position, so a string
            // value does not replace the key it belongs to.
            if (depth == 1 && expectKey)
                key = QByteArrayView(start, p - start);
            break;
        }
        case '{':
        case '[':
            // Depth is tested before it grows here and after it shrinks below, so an item's two
            // braces both see 2, while an object nested in it sees 3 or more.
            if (depth == 1 && *p == '[' && key == "items")
                inItems = true;
            else if (depth == 2 && inItems && *p == '{')
                itemStart = p;
            ++depth;
            // True only when the top level itself has just opened.
            expectKey = depth == 1;
            break;
        case '}':
        case ']':
            --depth;
            if (depth == 2 && inItems && *p == '}' && itemStart)
                last = QByteArrayView(itemStart, p + 1 - itemStart);
            else if (depth == 1 && inItems)
                inItems = false;
            break;
        case ',':
            expectKey = depth == 1;
            break;
        case ':':
            if (depth == 1)
                expectKey = false;
            break;
        // Strings are skipped above, so in valid JSON these letters come from true or false; false
        // has no t and true no f, so the first letter decides.
        case 't':
        case 'f':
            if (depth == 1 && !expectKey && key == "more")
                more = *p == 't';
            break;
        default:
            break;
        }
    }
    // Nothing is returned for a last page, an empty items array or a body with unbalanced
    // brackets.
    if (!more || last.isEmpty() || depth != 0)
        return std::nullopt;
    // The item goes through the same checks as in mediaPage(), but a bad one gives no value.
    try {
        QSet<QString> mimes;
        return media(parseObject(last.toByteArray()), mimes);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

SmsPage smsPage(const QByteArray& body) {
    const QJsonObject o = parseObject(body);
    SmsPage page;
    const QJsonArray items = array(o, QStringLiteral("items"));
    page.items.reserve(items.size());
    for (const QJsonValue& item : items)
        page.items.append(sms(element(item)));
    page.more = truth(o, QStringLiteral("more"));
    return page;
}

QString pairingToken(const QByteArray& body) {
    return text(parseObject(body), QStringLiteral("token"));
}

std::optional<QString> clipboardText(const QByteArray& body) {
    const QJsonObject o = parseObject(body);
    const auto it = o.constFind(QStringLiteral("text"));
    // A missing text and a null one both mean no clipboard text; another type throws.
    if (it == o.constEnd() || it->isNull())
        return std::nullopt;
    if (!it->isString())
        typeMismatch(QStringLiteral("text"), "a string");
    return it->toString();
}

std::optional<QString> errorText(const QByteArray& body) {
    QJsonParseError error{};
    const QJsonDocument doc =
        QJsonDocument::fromJson(JsonText::withEscapedByteOrderMarks(body), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    // Every member must be a string: {"error":"x","code":5} gives no value even though error
    // itself would do.
    for (auto it = o.constBegin(); it != o.constEnd(); ++it)
        if (!it->isString())
            return std::nullopt;
    const auto it = o.constFind(QStringLiteral("error"));
    if (it == o.constEnd())
        return std::nullopt;
    return it->toString();
}

QByteArray pairingRequest(const QString& code) {
    return oneStringMember(QStringLiteral("code"), code);
}

QByteArray clipboardRequest(const QString& text) {
    return oneStringMember(QStringLiteral("text"), text);
}

} // namespace Decoding
