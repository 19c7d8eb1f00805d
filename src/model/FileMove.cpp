/*
 * Moves a file with one rename that fails if the target exists, falling back to a hard link plus
 * unlink where that flag is unsupported.
 */
#include "model/FileMove.h"

#include "protocol/Errors.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

void moveWithoutReplacing(const QString& from, const QString& to) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
        0)
        return;
    // Saved at once, since later calls may overwrite errno. EEXIST, for one, skips the fallback
    // and is thrown.
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // A file system without RENAME_NOREPLACE: a hard link refuses an existing target too.
        if (::link(source.constData(), target.constData()) == 0) {
            ::unlink(source.constData());
            return;
        }
        // The link's error replaces EINVAL or ENOSYS, so the exception names the final obstacle.
        error = errno;
    }
    throw FileError(QStringLiteral("Cannot move the original to %1: %2")
                        .arg(to, QString::fromLocal8Bit(std::strerror(error))));
}
