#pragma once

#include <QByteArray>
#include <QString>

// Replaces a file in one step with a file only its owner may read or write (0600 from creation
// on): the bytes go to a temporary file in the same folder, are flushed to disk, and the file is
// renamed over the old one, so a reader sees either the old or the new contents, never a part.
// The temporary file is flock-ed (exclusive) while it exists under this writer.
namespace PrivateFileWriter {

enum class Temporary {
    // An unnamed file (O_TMPFILE) that gets a name only just before the rename, so a writer killed
    // while writing leaves nothing behind. Falls back to `named` where the file system lacks it.
    unnamed,
    // A named temporary file ("<name>.XXXXXX") from the start.
    named,
};

// False when anything failed; the old file is then unchanged.
bool write(const QString& path, const QByteArray& bytes, Temporary temporary = Temporary::unnamed);

} // namespace PrivateFileWriter
