#include "store/FileMove.h"

#include "protocol/Errors.h"

#include <QFile>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

mode_t downloadedFileMode() {
    // Read where the kernel shows it: setting the umask to learn it would race with any thread
    // creating a file meanwhile.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        static const QRegularExpression line(QStringLiteral("^Umask:\\s*([0-7]+)$"),
                                             QRegularExpression::MultilineOption);
        const QRegularExpressionMatch match = line.match(QString::fromLatin1(status.readAll()));
        bool ok = false;
        const uint mask = match.captured(1).toUInt(&ok, 8);
        if (ok)
            return mode_t(0666 & ~mask);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mode_t(0666 & ~mask);
}

void moveWithoutReplacing(const QString& from, const QString& to) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // A saved original is shared like any download: it may be dragged into a shared folder. The
    // mode goes on the open file, never through the path, which may meanwhile name something
    // else (a link to another file).
    const int fd = ::open(source.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    struct stat status {};
    const bool changed = fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                         ::fchmod(fd, downloadedFileMode()) == 0;
    const int modeError = fd < 0 || S_ISREG(status.st_mode) ? errno : EINVAL;
    if (fd >= 0)
        ::close(fd);
    if (!changed)
        throw FileError(QStringLiteral("Cannot move the original to %1: %2")
                            .arg(to, QString::fromLocal8Bit(std::strerror(modeError))));
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
        0)
        return;
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // A file system without RENAME_NOREPLACE: a hard link refuses an existing target too.
        if (::link(source.constData(), target.constData()) == 0) {
            ::unlink(source.constData());
            return;
        }
        error = errno;
    }
    throw FileError(QStringLiteral("Cannot move the original to %1: %2")
                        .arg(to, QString::fromLocal8Bit(std::strerror(error))));
}
