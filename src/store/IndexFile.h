#pragma once

#include "store/OriginalStore.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

// The index file's contents: one compact JSON object, index key to {"fileName", "size"}.
namespace IndexFile {

using Entries = QHash<QString, OriginalStore::Entry>;

// Nothing when the bytes are not such an object or any entry lacks a member or has a wrong type
// (a size must be a whole number within 64 bits); other members of an entry are ignored.
[[nodiscard]] std::optional<Entries> decode(const QByteArray& bytes);
[[nodiscard]] QByteArray encode(const Entries& entries);

// The largest index read: about 150,000 entries. A bigger file is treated as a corrupt one.
inline constexpr qint64 maxBytes = 16 * 1024 * 1024;

// The file at `path` decoded, if it is a regular file (a link is not followed, a FIFO not waited
// on) of at most maxBytes that decodes. Runs on any thread.
[[nodiscard]] std::optional<Entries> read(const QString& path);

} // namespace IndexFile
