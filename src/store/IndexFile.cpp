#include "store/IndexFile.h"

#include "protocol/JsonNumber.h"
#include "protocol/JsonText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace IndexFile {

std::optional<Entries> decode(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(JsonText::withEscapedByteOrderMarks(bytes), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    Entries entries;
    entries.reserve(object.size());
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it.value().isObject())
            return std::nullopt;
        const QJsonObject entry = it.value().toObject();
        const QJsonValue fileName = entry.value(QLatin1String("fileName"));
        const std::optional<qint64> size = wholeNumber(entry.value(QLatin1String("size")));
        if (!fileName.isString() || !size)
            return std::nullopt;
        entries.insert(it.key(), OriginalStore::Entry{fileName.toString(), *size});
    }
    return entries;
}

QByteArray encode(const Entries& entries) {
    QJsonObject object;
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
        object.insert(it.key(), QJsonObject{{QLatin1String("fileName"), it->fileName},
                                            {QLatin1String("size"), it->size}});
    return JsonText::withEscapedByteOrderMarks(
        QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace IndexFile
