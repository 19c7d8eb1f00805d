#pragma once

// libcurl and OpenSSL live in a module of their own (protocol/transport/), loaded when the first
// session is made rather than mapped at start-up. These are its entry points, resolved once;
// everything else about curl stays behind them.

#include "protocol/CurlSession.h"

#include <QString>
#include <optional>

struct CurlTransport {
    // A multi handle for one session (a CURLM*), or none when curl has no memory for it.
    using Open = void* (*)(long maxConnections);
    using Wake = void (*)(void* multi);
    using Close = void (*)(void* multi);
    // The worker thread's loop over the session's core (CurlWorker.h).
    using Run = void (*)(CurlSession::Core* core);

    Open open = nullptr;
    Wake wake = nullptr;
    Close close = nullptr;
    Run run = nullptr;
};

// What looking for the module came to: its entry points, or one line saying why there are none.
struct CurlTransportLoad {
    std::optional<CurlTransport> transport;
    QString error;
};

namespace CurlTransportModule {
// The module in `directory`, which must be an absolute path that nobody but its owner (root or
// this user) can write, like the module itself; nothing else is searched. The module stays loaded
// for the life of the process.
[[nodiscard]] CurlTransportLoad load(const QString& directory);
// Where the module of the program at `programPath` is: the build tree's for a binary inside the
// build tree, else the library folder installed beside the program's real folder (none for a
// program that is not there).
[[nodiscard]] QString directoryFor(const QString& programPath);
// The program's module, looked for once, by the first session.
[[nodiscard]] const CurlTransportLoad& program();
} // namespace CurlTransportModule
