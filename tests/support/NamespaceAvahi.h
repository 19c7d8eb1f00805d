#pragma once

#include <QString>

// The Avahi daemon of the network namespace ./test runs in (scripts/netns.sh), stopped and started
// again by a test. Only tests holding the local-network lock may do this.
namespace NamespaceAvahi {

// The daemon's configuration ($ORRILA_AVAHI_CONF); empty outside such a namespace.
[[nodiscard]] QString configuration();
[[nodiscard]] bool running();
// Each waits until the daemon is gone, or answers on the system bus.
[[nodiscard]] bool stop(int timeoutMs);
[[nodiscard]] bool start(int timeoutMs);

} // namespace NamespaceAvahi
