#pragma once

#include "platform/FileManager.h"

// The file manager through Qt alone (QDesktopServices): a folder or file opens with the desktop's
// default handler, and a file is revealed by opening its folder, with nothing selected.
class QtFileManager final : public FileManager {
public:
    // Only local file URLs are handed on; anything else is refused without a trace.
    void revealFile(const QUrl& file) override;
    void openFolder(const QUrl& folder) override;
    void openFile(const QUrl& file) override;
};
