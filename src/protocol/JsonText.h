#pragma once

#include <QByteArray>

// Qt's JSON parser drops a U+FEFF that opens a string (a key or a value) when it comes as raw
// UTF-8, yet keeps it when written as the escape \ufeff. JSON read or written through this keeps
// every such character: raw ones inside strings become the escape (outside strings the bytes are
// invalid either way), and one at the very start stays a byte order mark.
namespace JsonText {
[[nodiscard]] QByteArray withEscapedByteOrderMarks(const QByteArray& json);
}
