#pragma once

// libcurl and OpenSSL live in a module of their own (protocol/transport/), loaded when the first
// phone's connections are made rather than mapped at start-up. These are its entry points, resolved
// once; everything else about curl stays behind them.

#include "protocol/CurlConnections.h"
#include "protocol/TrustedFile.h"

#include <QString>
#include <mutex>
#include <optional>

struct CurlTransport {
    // The build the module was made by; it must be this program's (ORRILA_TRANSPORT_BUILD_ID).
    using Build = const char* (*)();
    // A multi handle for one phone's connections (a CURLM*), or none when curl has no memory for
    // it.
    using Open = void* (*)(long maxConnections);
    using Wake = void (*)(void* multi);
    using Close = void (*)(void* multi);
    // The worker thread's loop over the connections' core (CurlWorker.h).
    using Run = void (*)(CurlConnections::Core* core);

    Open open = nullptr;
    Wake wake = nullptr;
    Close close = nullptr;
    Run run = nullptr;
};

// What looking for the module came to: its entry points, or one line for the user saying why
// there are none (`error`) and the reason for the log (`reason`).
struct CurlTransportLoad {
    std::optional<CurlTransport> transport;
    QString error;
    QString reason;
};

// The module's file, opened and checked when this is made and held open from then on: what is
// loaded later is the file that was checked, whatever becomes of its path (a rename, an upgrade).
class CurlTransportFile {
public:
    explicit CurlTransportFile(QString path);
    CurlTransportFile(const CurlTransportFile&) = delete;
    CurlTransportFile& operator=(const CurlTransportFile&) = delete;

    // Loads the held file the first time (never unloaded: workers run its code until their
    // sessions end) and checks that it is this build's.
    [[nodiscard]] const CurlTransportLoad& load();

private:
    QString m_path;
    TrustedFile m_file;
    std::once_flag m_once;
    CurlTransportLoad m_loaded;
};

namespace CurlTransportModule {
// Where the module of the program at `programPath` is: the library folder beside the program's
// real folder (`../lib/orrila/modules` when installed; the build tree has the same layout), or
// none for a program that is not there.
[[nodiscard]] QString pathFor(const QString& programPath);
// The program's module, opened the first time this is asked (main() asks at start-up).
[[nodiscard]] CurlTransportFile& program();
} // namespace CurlTransportModule
