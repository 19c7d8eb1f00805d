#include "platform/linux/DBusFileManager.h"

#include "platform/Log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace {

const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString kInterface = QStringLiteral("org.freedesktop.FileManager1");

// The absolute local path a URL names, or an empty text for anything that is not a plain local file
// URL (other schemes, a remote host, a relative path).
QString localPath(const QUrl& url) {
    if (!url.isValid() || !url.isLocalFile() || !url.host().isEmpty())
        return {};
    const QString path = url.toLocalFile();
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return {};
    return QDir::cleanPath(path);
}

} // namespace

DBusFileManager::DBusFileManager(QDBusConnection bus, Opener fallback)
    : m_bus(std::move(bus)), m_fallback(std::move(fallback)) {
    if (!m_fallback)
        m_fallback = [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

void DBusFileManager::revealFile(const QUrl& file) {
    const QString path = localPath(file);
    if (path.isEmpty())
        return;
    show(QStringLiteral("ShowItems"), QUrl::fromLocalFile(path),
         QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void DBusFileManager::openFolder(const QUrl& folder) {
    const QString path = localPath(folder);
    if (path.isEmpty())
        return;
    const QUrl url = QUrl::fromLocalFile(path);
    show(QStringLiteral("ShowFolders"), url, url);
}

void DBusFileManager::openFile(const QUrl& file) {
    const QString path = localPath(file);
    if (!path.isEmpty())
        m_fallback(QUrl::fromLocalFile(path));
}

void DBusFileManager::show(const QString& method, const QUrl& item, const QUrl& fallbackFolder) {
    if (!m_bus.isConnected()) {
        m_fallback(fallbackFolder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    call << QStringList{item.toString(QUrl::FullyEncoded)} << QString();
    // The reply may take as long as starting a file manager: never wait for it here. The watcher
    // holds its own copy of the opener, so it outlives this object safely.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call));
    const Opener fallback = m_fallback;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [fallback, fallbackFolder](QDBusPendingCallWatcher* done) {
                         if (done->isError()) {
                             // No file manager on the bus: expected on bare desktops.
                             qCDebug(lcPlatform) << "File manager call failed, opening the folder:"
                                                 << done->error().name();
                             fallback(fallbackFolder);
                         }
                         done->deleteLater();
                     });
}
