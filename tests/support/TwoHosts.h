#pragma once

#include <QString>
#include <QStringList>

// The two-host network of scripts/two-hosts.sh, as a test that runs on its desktop sees it: the
// phone's host and the switch between them, through the script's helper ($ORRILA_TWO_HOSTS).
namespace TwoHosts {

// Whether this test runs there.
[[nodiscard]] bool active();
// Runs the helper with `arguments` ("multicast drop", "dropped ip", ...) and returns what it
// printed; fails the test when it does not succeed.
QString network(const QStringList& arguments);
// The helper's command line that runs `program` with `arguments` on the phone's host.
[[nodiscard]] QStringList onPhone(const QString& program, const QStringList& arguments);
// The phones' services the desktop's own Avahi daemon sees now, one "name;protocol" a place.
[[nodiscard]] QStringList servicesSeen();
// Where it sees one service now: "IPv4", "IPv6", sorted.
[[nodiscard]] QStringList protocolsSeen(const QString& instance);

} // namespace TwoHosts
