#pragma once

#include <QString>

// The hidden, owner-only temporary file an original is written into, ".orrila-XXXXXX.part" beside
// its destination so that moving it there is a rename. It holds an exclusive flock from its
// creation for as long as this object lives, so a store opening meanwhile leaves it alone
// (Leftovers.h); it is removed (still locked) on every way out but release(). Throws FileError
// with the system's text when it cannot be made.
class PartFile {
public:
    explicit PartFile(const QString& folder);
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // Open for reading and writing until this object goes.
    [[nodiscard]] int descriptor() const { return m_fd; }
    [[nodiscard]] QString path() const { return m_path; }
    // The file stays where it is (or was moved from): it is no longer removed.
    QString release() { return std::exchange(m_path, {}); }

private:
    QString m_path;
    int m_fd = -1;
};
