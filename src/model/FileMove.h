#pragma once

#include <QString>

// Renames `from` to `to` on the same file system without ever replacing what lies at `to`, and
// without copying. Throws FileError with the system's text.
void moveWithoutReplacing(const QString& from, const QString& to);
