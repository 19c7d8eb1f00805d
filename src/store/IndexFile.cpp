/*
 * Converts the index between its hash and its JSON bytes, and loads it from disk. read() checks
 * the opened file, collects its bytes up to a bound and passes them to decode(), which accepts the
 * whole index or nothing. An empty object is a valid index without entries, distinct from the
 * empty optional that reports a failure.
 */
#include "store/IndexFile.h"

#include "protocol/JsonNumber.h"
#include "protocol/JsonText.h"
#include "store/Descriptor.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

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
        // One bad entry rejects the entire index, so a caller never gets a partial one that looks
        // complete.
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

std::optional<Entries> read(const QString& path) {
    const Descriptor file(::open(QFile::encodeName(path).constData(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // The checks use the open descriptor, not the path, so they describe the very file that is
    // read even if the path is replaced meanwhile.
    struct stat status {};
    if (!file.valid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size > maxBytes)
        return std::nullopt;
    // Read to the end, however the file changes meanwhile, but never past the bound.
    QByteArray bytes(qsizetype(status.st_size) + 1, Qt::Uninitialized);
    // The spare byte lets an unchanged file end without growing the buffer: for 100 bytes the
    // buffer holds 101, the first read can fill 100, and the next returns 0.
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            // The buffer is capped at maxBytes + 1, so filling it that far proves the file is over
            // the bound.
            if (filled > maxBytes)
                return std::nullopt;
            // Growth roughly doubles, from 101 to 203 for instance, and the added one guarantees
            // progress.
            bytes.resize(std::min<qsizetype>(filled * 2 + 1, maxBytes + 1));
        }
        const ssize_t step =
            ::read(file.get(), bytes.data() + filled, size_t(bytes.size() - filled));
        // A signal interrupted the read before any data arrived; nothing is lost by trying again.
        if (step < 0 && errno == EINTR)
            continue;
        if (step < 0)
            return std::nullopt;
        if (step == 0)
            break;
        filled += step;
    }
    bytes.truncate(filled);
    return decode(bytes);
}

} // namespace IndexFile
