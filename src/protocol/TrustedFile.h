#pragma once

// A file opened the way a careful loader opens a library: every folder from `/` down is opened
// without following links and checked on the descriptor held, then the file itself, so a rename
// anywhere on the path after the check cannot change what the descriptor is.

#include <QString>
#include <utility>

// One open descriptor, closed with its owner.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] bool valid() const { return m_fd >= 0; }
    // Gives the descriptor up, open, to whatever must keep it for the life of the process.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd = -1;
};

struct TrustedFile {
    // An O_PATH descriptor of the regular file, or none; then `reason` says why.
    FileDescriptor file;
    QString reason;
};

// Opens `path`, which must be absolute and clean (no `.`, `..` or links on it). Every folder on
// it and the file must be owned by root or this user and writable by nobody else; a folder
// others may write is allowed only when it is sticky (as /tmp is), where nobody else can rename
// or remove what is in it.
[[nodiscard]] TrustedFile openTrustedFile(const QString& path);
