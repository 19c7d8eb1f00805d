#pragma once

#include <QUrl>

// The desktop's file manager: show a file selected, open a folder, or open a file with the
// desktop's default application for its type.
class FileManager {
public:
    virtual ~FileManager() = default;
    virtual void revealFile(const QUrl& file) = 0;
    virtual void openFolder(const QUrl& folder) = 0;
    virtual void openFile(const QUrl& file) = 0;
};
