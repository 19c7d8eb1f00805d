#include "protocol/ServiceRecord.h"

#include <QHash>
#include <QStringDecoder>
#include <algorithm>

namespace {

// A key without "=" is present but has no value.
using TxtMap = QHash<QByteArray, std::optional<QByteArray>>;

// DNS TXT data is a run of length-prefixed strings "key=value". A string running past the end
// ends the parse; empty strings and strings starting with "=" carry no key. The first occurrence
// of a key wins, as DNS-SD clients are told to do.
TxtMap parseTxt(const QByteArray& data) {
    TxtMap map;
    qsizetype at = 0;
    while (at < data.size()) {
        const auto length = qsizetype(quint8(data.at(at)));
        ++at;
        if (at + length > data.size())
            break;
        const QByteArray entry = data.mid(at, length);
        at += length;
        const qsizetype equals = entry.indexOf('=');
        const QByteArray key = equals < 0 ? entry : entry.left(equals);
        if (key.isEmpty() || map.contains(key))
            continue;
        map.insert(key, equals < 0 ? std::nullopt : std::optional(entry.mid(equals + 1)));
    }
    return map;
}

// Strict UTF-8: overlong forms, surrogates and truncated sequences are errors, and a leading
// byte order mark stays part of the text.
std::optional<QString> utf8(const std::optional<QByteArray>& bytes) {
    if (!bytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> textValue(const TxtMap& txt, const char* key) {
    const auto it = txt.constFind(QByteArray(key));
    return it == txt.cend() ? std::nullopt : utf8(*it);
}

bool isFingerprint(const QString& text) {
    return text.size() == 64 && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') ||
                      (c >= u'A' && c <= u'F');
           });
}

} // namespace

std::optional<Phone> phoneFromService(const QString& instance, const QString& host, qint64 port,
                                      const QByteArray& txt) {
    const TxtMap map = parseTxt(txt);
    if (map.isEmpty())
        return std::nullopt;
    const auto id = textValue(map, "id");
    if (!id)
        return std::nullopt;
    const auto fingerprint = textValue(map, "fingerprint");
    if (!fingerprint || !isFingerprint(*fingerprint))
        return std::nullopt;
    if (port <= 0)
        return std::nullopt;

    Phone phone;
    phone.id = *id;
    const auto name = textValue(map, "name");
    phone.name =
        name && !name->isEmpty() ? *name : QString(instance).remove(QStringLiteral("Orrila "));
    phone.host = host;
    phone.port = port;
    phone.fingerprint = *fingerprint;
    phone.model = textValue(map, "model");
    return phone;
}
