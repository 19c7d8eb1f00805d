#include "protocol/CurlTransport.h"

#include "protocol/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstring>
#include <dlfcn.h>

namespace {

template <typename Function> bool resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

QString dlerrorText() {
    const char* text = ::dlerror();
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown error");
}

} // namespace

CurlTransportFile::CurlTransportFile(QString path)
    : m_path(std::move(path)), m_file(openTrustedFile(m_path)) {}

const CurlTransportLoad& CurlTransportFile::load() {
    std::call_once(m_once, [this] {
        const auto refuse = [this](const QString& reason) {
            qCWarning(lcProtocol) << "Transport module" << m_path << "not loaded:" << reason;
            m_loaded.error = QStringLiteral("Couldn\u2019t load Orrila\u2019s network module (%1). "
                                            "Reinstall Orrila.")
                                 .arg(m_path);
            m_loaded.reason = reason;
        };
        if (!m_file.file.valid())
            return refuse(m_file.reason.isEmpty() ? QStringLiteral("no path") : m_file.reason);
        // The descriptor checked, not the path again.
        const QByteArray held = "/proc/self/fd/" + QByteArray::number(m_file.file.get());
        void* library = ::dlopen(held.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return refuse(QStringLiteral("not a library: ") + dlerrorText());
        // The loader knows the library by that name from now on and would hand it out again for
        // the same name: the number stays taken for as long as the library is mapped (always).
        static_cast<void>(m_file.file.release());
        CurlTransport::Build build = nullptr;
        if (!resolve(library, "orrila_transport_build", build))
            return refuse(QStringLiteral("not a module of this build"));
        if (std::strcmp(build(), ORRILA_TRANSPORT_BUILD_ID) != 0)
            return refuse(QStringLiteral("made by another build (%1)").arg(build()));
        CurlTransport transport;
        if (!resolve(library, "orrila_transport_open", transport.open) ||
            !resolve(library, "orrila_transport_wake", transport.wake) ||
            !resolve(library, "orrila_transport_close", transport.close) ||
            !resolve(library, "orrila_transport_run", transport.run))
            return refuse(dlerrorText());
        m_loaded.transport = transport;
    });
    return m_loaded;
}

namespace CurlTransportModule {

QString pathFor(const QString& programPath) {
    const QFileInfo program(QFileInfo(programPath).canonicalFilePath());
    if (!program.exists())
        return {};
    // From the program's own (real) folder, so a package installed under another prefix finds
    // it too; nothing about where the program was built.
    return QDir::cleanPath(program.path() + u'/' + QStringLiteral(ORRILA_TRANSPORT_FROM_BINDIR) +
                           u'/' + QStringLiteral(ORRILA_TRANSPORT_FILE));
}

CurlTransportFile& program() {
    static CurlTransportFile file(pathFor(QCoreApplication::applicationFilePath()));
    return file;
}

} // namespace CurlTransportModule
