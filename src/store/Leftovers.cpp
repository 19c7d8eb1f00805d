#include "store/Leftovers.h"

#include "store/Descriptor.h"

#include <QFile>
#include <QRegularExpression>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The six characters mkstemp and the index writer put in place of "XXXXXX".
const QRegularExpression& temporaryName() {
    static const QRegularExpression pattern(
        QStringLiteral("^\\.orrila-(?:[A-Za-z0-9]{6}\\.part|index\\.json\\.[A-Za-z0-9]{6})$"));
    return pattern;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens without following a link and without blocking on a FIFO, takes the lock, and unlinks
// only while holding it and only if the name still leads to the file that was locked.
bool removeIfUnlocked(int folder, const char* name) {
    const Descriptor file(
        ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0)
        return false;
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        opened.st_uid != ::geteuid())
        return false;
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
        return false; // a running writer holds it
    struct stat named {};
    if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(opened, named))
        return false;
    return ::unlinkat(folder, name, 0) == 0;
}

} // namespace

namespace Leftovers {

bool isTemporaryName(const QString& name) {
    return temporaryName().match(name).hasMatch();
}

int remove(const QString& folder) {
    DIR* directory = ::opendir(QFile::encodeName(folder).constData());
    if (!directory)
        return 0;
    int removed = 0;
    const int fd = ::dirfd(directory);
    while (const dirent* entry = ::readdir(directory)) {
        // Saved originals far outnumber leftovers: only hidden names of ours get a closer look.
        if (std::strncmp(entry->d_name, ".orrila-", 8) == 0 &&
            isTemporaryName(QFile::decodeName(entry->d_name)) &&
            removeIfUnlocked(fd, entry->d_name))
            ++removed;
    }
    ::closedir(directory);
    return removed;
}

} // namespace Leftovers
