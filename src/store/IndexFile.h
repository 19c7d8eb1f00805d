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

} // namespace IndexFile
