#pragma once

#include <QByteArray>
#include <QStringList>

// The bytes that an index key hashes. Keys written into an index file years ago must be computed
// again byte for byte, so this form never changes: a compact JSON array of strings, UTF-8, with
// `"` `\` `/` escaped, \b \f \n \r \t for those five controls, \u00xx (lower-case hex) for the
// other controls and for unpaired surrogates, and everything else (DEL, non-ASCII) as it is.
namespace IndexKey {
[[nodiscard]] QByteArray compactJsonArray(const QStringList& texts);
}
