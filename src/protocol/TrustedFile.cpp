/*
 * Walks an absolute path one name at a time from the root and returns either a descriptor of the
 * file at its end or the reason for refusing. Each round checks the entry with fstat on the
 * descriptor held, then opens the next name relative to that same descriptor. The first entry that
 * fails ends the walk.
 */
#include "protocol/TrustedFile.h"

#include <QFile>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileDescriptor::~FileDescriptor() {
    if (m_fd >= 0)
        ::close(m_fd);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

namespace {

// Why `where` may not be trusted, or nothing.
QString untrusted(const struct stat& info, const QString& where) {
    // Only the last name can get here as a link: O_PATH with O_NOFOLLOW opens the link itself,
    // while O_DIRECTORY makes a link earlier on the path fail with ENOTDIR.
    if (S_ISLNK(info.st_mode))
        return where + QStringLiteral(" is a link");
    const bool folder = S_ISDIR(info.st_mode);
    if (!folder && !S_ISREG(info.st_mode))
        return where + QStringLiteral(" is not a regular file");
    if (info.st_uid != 0 && info.st_uid != ::getuid())
        return where + QStringLiteral(" belongs to another user");
    // In a sticky folder only an entry's owner may rename or remove it, and every entry on the
    // way is checked in turn.
    if (folder && (info.st_mode & S_ISVTX))
        return {};
    if (info.st_mode & S_IWOTH)
        return where + QStringLiteral(" is writable by others");
    // A user's private group (umask 002) is no one else.
    if ((info.st_mode & S_IWGRP) && !(info.st_uid == ::getuid() && info.st_gid == ::getgid()))
        return where + QStringLiteral(" is writable by its group");
    return {};
}

QString failed(const QString& where, int error) {
    if (error == ELOOP || error == ENOTDIR)
        return where + QStringLiteral(" is a link or not a folder");
    return where + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

TrustedFile openTrustedFile(const QString& path) {
    if (!path.startsWith(u'/'))
        return {{}, QStringLiteral("not an absolute path")};
    // Repeated and trailing slashes vanish here: "/a//b/" gives "a" and "b".
    const QStringList names = path.split(u'/', Qt::SkipEmptyParts);
    if (names.isEmpty())
        return {{}, QStringLiteral("not a file")};
    FileDescriptor at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    QString where = QStringLiteral("/");
    // One round more than there are names, as the root is checked too: "/usr/lib/x.so" checks "/",
    // "/usr", "/usr/lib" and the file, and returns at i = 3.
    for (qsizetype i = 0;; ++i) {
        struct stat info {};
        if (!at.valid() || ::fstat(at.get(), &info) != 0)
            return {{}, failed(where, errno)};
        if (QString reason = untrusted(info, where); !reason.isEmpty())
            return {{}, std::move(reason)};
        if (i == names.size()) {
            // A folder as the last name passes untrusted(), which accepts folders, so it is
            // refused here.
            if (!S_ISREG(info.st_mode))
                return {{}, where + QStringLiteral(" is not a regular file")};
            return {std::move(at), {}};
        }
        const QString& name = names[i];
        if (name == u'.' || name == QStringLiteral(".."))
            return {{}, QStringLiteral("not a clean path")};
        const bool last = i + 1 == names.size();
        where = QStringLiteral("/") + names.mid(0, i + 1).join(u'/');
        // The file too is held as a path: it is loaded through this descriptor, never read here.
        const int next = ::openat(at.get(), QFile::encodeName(name).constData(),
                                  O_PATH | O_NOFOLLOW | O_CLOEXEC | (last ? 0 : O_DIRECTORY));
        if (next < 0)
            return {{}, failed(where, errno)};
        // The assignment closes the parent folder, which openat no longer needs.
        at = FileDescriptor(next);
    }
}
