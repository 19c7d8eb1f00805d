#pragma once

#include <QUrl>

// The desktop's file manager: show a file selected, or open a folder.
class FileManager {
public:
    virtual ~FileManager() = default;
    virtual void revealFile(const QUrl& file) = 0;
    virtual void openFolder(const QUrl& folder) = 0;
};
