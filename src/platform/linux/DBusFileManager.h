#pragma once

#include "platform/FileManager.h"

#include <QDBusConnection>

#include <functional>

// The freedesktop file manager interface (org.freedesktop.FileManager1) on the session bus. When no
// file manager answers, the folder is opened with the desktop's default handler instead.
class DBusFileManager final : public FileManager {
public:
    using Opener = std::function<void(const QUrl&)>;

    // The opener defaults to QDesktopServices::openUrl.
    explicit DBusFileManager(QDBusConnection bus = QDBusConnection::sessionBus(),
                             Opener fallback = {});

    // Only local file URLs are handed on; anything else is refused without a trace.
    void revealFile(const QUrl& file) override;
    void openFolder(const QUrl& folder) override;
    // With the opener: the desktop's default application for the file's type.
    void openFile(const QUrl& file) override;

private:
    void show(const QString& method, const QUrl& item, const QUrl& fallbackFolder);

    QDBusConnection m_bus;
    Opener m_fallback;
};
