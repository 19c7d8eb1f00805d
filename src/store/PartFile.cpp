/*
 * Creates the temporary file and locks it at once, so a constructed object holds both path and
 * descriptor; the destructor removes the path only if it still has one.
 */
#include "store/PartFile.h"

#include "protocol/Errors.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

PartFile::PartFile(const QString& folder) {
    QByteArray name =
        QFile::encodeName(QDir(folder).filePath(QStringLiteral(".orrila-XXXXXX.part")));
    // O_CREAT | O_EXCL, mode 0600.
    m_fd = ::mkostemps(name.data(), 5, O_CLOEXEC);
    if (m_fd < 0)
        throw FileError(qt_error_string(errno));
    m_path = QFile::decodeName(name);
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, since the cleanup may change errno; a throwing constructor gets no
        // destructor call.
        const int error = errno;
        QFile::remove(std::exchange(m_path, {}));
        ::close(std::exchange(m_fd, -1));
        throw FileError(qt_error_string(error));
    }
}

PartFile::~PartFile() {
    if (!m_path.isEmpty())
        QFile::remove(m_path);
    if (m_fd >= 0)
        ::close(m_fd);
}
