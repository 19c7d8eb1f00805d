#include "protocol/CurlTransport.h"

#include "protocol/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <unistd.h>

namespace {

// Only root and this user may own it, and only they may write to it: a module anybody else could
// replace would run their code inside the program.
bool trusted(const QFileInfo& info) {
    const uint owner = info.ownerId();
    if (owner != 0 && owner != ::getuid())
        return false;
    if (info.permission(QFile::WriteOther))
        return false;
    // A user's private group (umask 002) is no one else.
    return !info.permission(QFile::WriteGroup) ||
           (owner == ::getuid() && info.groupId() == ::getgid());
}

CurlTransportLoad failure(const QString& path, const QString& reason) {
    qCWarning(lcProtocol) << "Transport module" << path << "not loaded:" << reason;
    return {
        std::nullopt,
        QStringLiteral("Couldn\u2019t load Orrila\u2019s network module (%1). Reinstall Orrila.")
            .arg(path)};
}

template <typename Function> bool resolve(QLibrary& library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(library.resolve(name));
    return function != nullptr;
}

} // namespace

namespace CurlTransportModule {

CurlTransportLoad load(const QString& directory) {
    const QString path = directory + u'/' + QStringLiteral(ORRILA_TRANSPORT_FILE);
    // Never the working directory or a search path: a relative name would be looked up there.
    if (!QDir::isAbsolutePath(directory))
        return failure(path, QStringLiteral("not an absolute directory"));
    const QFileInfo folder(directory);
    const QFileInfo file(path);
    if (!file.isFile())
        return failure(path, QStringLiteral("missing"));
    if (!trusted(folder) || !trusted(file))
        return failure(path, QStringLiteral("writable by others"));
    QLibrary library(file.canonicalFilePath());
    if (!library.load())
        return failure(path, library.errorString());
    CurlTransport transport;
    if (!resolve(library, "orrila_transport_open", transport.open) ||
        !resolve(library, "orrila_transport_wake", transport.wake) ||
        !resolve(library, "orrila_transport_close", transport.close) ||
        !resolve(library, "orrila_transport_run", transport.run))
        return failure(path, library.errorString());
    // Never unloaded: workers run its code until their sessions end.
    return {transport, {}};
}

QString directoryFor(const QString& programPath) {
    const QFileInfo program(QFileInfo(programPath).canonicalFilePath());
    if (!program.exists())
        return {};
    const QString build = QFileInfo(QStringLiteral(ORRILA_BUILD_DIR)).canonicalFilePath();
    if (!build.isEmpty() && program.filePath().startsWith(build + u'/'))
        return QStringLiteral(ORRILA_TRANSPORT_BUILD_DIR);
    // Where the installed program's library folder is from its own (real) folder, so a package
    // installed under another prefix finds it too.
    return QDir::cleanPath(program.path() + u'/' + QStringLiteral(ORRILA_TRANSPORT_FROM_BINDIR));
}

const CurlTransportLoad& program() {
    static const CurlTransportLoad loaded =
        load(directoryFor(QCoreApplication::applicationFilePath()));
    return loaded;
}

} // namespace CurlTransportModule
