#pragma once

#include <QString>
#include <sys/types.h>

// Moves a finished download from `from` to `to` on the same file system without ever replacing
// what lies at `to`, and without copying. Before the file appears under `to` it gets the mode any
// downloaded file gets (downloadedFileMode); until then it keeps its private mode. Throws
// FileError with the system's text.
void moveWithoutReplacing(const QString& from, const QString& to);

// 0666 less the process's umask.
[[nodiscard]] mode_t downloadedFileMode();
