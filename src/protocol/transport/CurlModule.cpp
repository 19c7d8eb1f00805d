// The transport module's entry points (CurlTransport.h): all the program calls in it by name.

#include "protocol/CurlTransport.h"
#include "protocol/transport/CurlWorker.h"

#include <QtGlobal>
#include <curl/curl.h>
#include <mutex>
#include <type_traits>

extern "C" {

Q_DECL_EXPORT const char* orrila_transport_build() {
    return ORRILA_TRANSPORT_BUILD_ID;
}

Q_DECL_EXPORT void* orrila_transport_open(long maxConnections) {
    // libcurl's global set-up is not thread-safe: done once, from the thread that made the first
    // phone's connections.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURLM* multi = curl_multi_init();
    if (!multi)
        return nullptr;
    // One phone, one fingerprint: every connection of this multi handle goes to it.
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, maxConnections);
    curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, maxConnections);
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, maxConnections);
    return multi;
}

Q_DECL_EXPORT void orrila_transport_wake(void* multi) {
    curl_multi_wakeup(multi);
}

Q_DECL_EXPORT void orrila_transport_close(void* multi) {
    curl_multi_cleanup(multi);
}

Q_DECL_EXPORT void orrila_transport_run(CurlConnections::Core* core) {
    runCurlWorker(*core);
}

} // extern "C"

static_assert(std::is_same_v<decltype(&orrila_transport_build), CurlTransport::Build>);
static_assert(std::is_same_v<decltype(&orrila_transport_open), CurlTransport::Open>);
static_assert(std::is_same_v<decltype(&orrila_transport_wake), CurlTransport::Wake>);
static_assert(std::is_same_v<decltype(&orrila_transport_close), CurlTransport::Close>);
static_assert(std::is_same_v<decltype(&orrila_transport_run), CurlTransport::Run>);
