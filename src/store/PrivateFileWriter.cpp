/*
 * Writes the bytes to a temporary file in the target's folder, syncs it and renames it over the
 * target. The unnamed route is tried first by default, and the named one takes over only when the
 * system cannot do the former. Both fill the file completely before the shared rename step, so a
 * failure up to then leaves the target untouched.
 */
#include "store/PrivateFileWriter.h"

#include "store/Descriptor.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // A write may take fewer bytes than asked: if 4 of 10 go out, the next round starts at
        // offset 4 with 6 left.
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

// Permissions are set on the descriptor as well, since the creation mode passes through umask.
// The lock, held until the descriptor closes, tells a starting instance that the temporary file
// is being written and is not a leftover (Leftovers.h).
bool fill(int fd, const QByteArray& bytes) {
    return ::flock(fd, LOCK_EX) == 0 && ::fchmod(fd, 0600) == 0 && writeAll(fd, bytes) &&
           ::fsync(fd) == 0;
}

QByteArray randomSuffix() {
    static constexpr char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray suffix(".", 1);
    // sizeof counts the closing NUL, so 63 - 1 gives 62 and the index runs from 0 to 61.
    for (int i = 0; i < 6; ++i)
        suffix.append(letters[QRandomGenerator::system()->bounded(int(sizeof letters - 1))]);
    return suffix;
}

// Renames the temporary over the target and makes the rename itself durable.
bool commit(const QByteArray& temporary, const QByteArray& target, const QByteArray& folder) {
    if (::rename(temporary.constData(), target.constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    // The new contents are already in place here, so the result stays true even if the folder
    // cannot be opened.
    const Descriptor directory(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.valid())
        ::fsync(directory.get());
    return true;
}

enum class Outcome { written, failed, unsupported };

Outcome writeUnnamed(const QByteArray& target, const QByteArray& folder, const QByteArray& bytes) {
    const Descriptor file(::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    // These three errors mean the kernel or file system has no O_TMPFILE; others, such as a
    // missing folder, are final.
    if (!file.valid())
        return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? Outcome::unsupported
                                                                         : Outcome::failed;
    if (!fill(file.get(), bytes))
        return Outcome::failed;
    // Giving an unnamed file a name without privileges goes through /proc.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(file.get());
    for (int attempt = 0; attempt < 100; ++attempt) {
        // linkat never replaces an existing file, so the file gets a spare name first and the
        // rename does the replacing. A taken name gives EEXIST and another suffix is drawn, up to
        // 100 times.
        const QByteArray temporary = target + randomSuffix();
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, temporary.constData(),
                     AT_SYMLINK_FOLLOW) == 0)
            return commit(temporary, target, folder) ? Outcome::written : Outcome::failed;
        if (errno != EEXIST)
            return errno == ENOENT || errno == EPERM ? Outcome::unsupported : Outcome::failed;
    }
    return Outcome::failed;
}

bool writeNamed(const QByteArray& target, const QByteArray& folder, const QByteArray& bytes) {
    // mkostemp writes the chosen letters into this array, which therefore holds the real name for
    // the unlink and rename below.
    QByteArray temporary = target + ".XXXXXX";
    const Descriptor file(::mkostemp(temporary.data(), O_CLOEXEC)); // created 0600
    if (!file.valid())
        return false;
    if (!fill(file.get(), bytes)) {
        ::unlink(temporary.constData());
        return false;
    }
    return commit(temporary, target, folder);
}

} // namespace

namespace PrivateFileWriter {

bool write(const QString& path, const QByteArray& bytes, Temporary temporary) {
    const QByteArray target = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    if (temporary == Temporary::unnamed) {
        const Outcome outcome = writeUnnamed(target, folder, bytes);
        if (outcome != Outcome::unsupported)
            return outcome == Outcome::written;
    }
    return writeNamed(target, folder, bytes);
}

} // namespace PrivateFileWriter
