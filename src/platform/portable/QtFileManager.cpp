/*
 * Opens local files and folders through QDesktopServices. The three methods all pass through
 * openLocal, which drops a URL that is not a local file.
 */
#include "platform/portable/QtFileManager.h"

#include "platform/PlatformServices.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace {

void openLocal(const QUrl& url) {
    if (url.isLocalFile())
        QDesktopServices::openUrl(url);
}

} // namespace

void QtFileManager::revealFile(const QUrl& file) {
    // Opens the parent directory: /a/b.txt opens /a.
    if (file.isLocalFile())
        openLocal(QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath()));
}

void QtFileManager::openFolder(const QUrl& folder) {
    openLocal(folder);
}

void QtFileManager::openFile(const QUrl& file) {
    openLocal(file);
}

std::unique_ptr<FileManager> makeFileManager() {
    return std::make_unique<QtFileManager>();
}
