/*
 * Turns two sources into the one signal changed(), which carries no detail of what changed. The
 * D-Bus watcher emits it directly, while the netlink socket goes through a notifier and drain().
 * When the socket cannot be opened or bound, the D-Bus half keeps working alone.
 */
#include "platform/linux/doctor/LinuxSystemWatch.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <array>
#include <cerrno>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

LinuxSystemWatch::LinuxSystemWatch(QObject* parent) : SystemWatch(parent) {
    m_daemon = new QDBusServiceWatcher(QStringLiteral("org.freedesktop.Avahi"),
                                       QDBusConnection::systemBus(),
                                       QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_daemon, &QDBusServiceWatcher::serviceOwnerChanged, this, &SystemWatch::changed);

    m_netlink = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (m_netlink < 0)
        return;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(m_netlink, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        ::close(m_netlink);
        m_netlink = -1;
        return;
    }
    m_readable = std::make_unique<QSocketNotifier>(m_netlink, QSocketNotifier::Read);
    connect(m_readable.get(), &QSocketNotifier::activated, this, &LinuxSystemWatch::drain);
}

LinuxSystemWatch::~LinuxSystemWatch() {
    // The notifier goes before its descriptor is closed; left to member destruction, it would
    // outlive the descriptor it watches.
    m_readable.reset();
    if (m_netlink >= 0)
        ::close(m_netlink);
}

void LinuxSystemWatch::drain() {
    // A burst (a link coming up brings its addresses and routes) is one change; an overrun
    // (ENOBUFS) is one too.
    std::array<char, 8192> buffer{};
    for (;;) {
        const ssize_t got = ::recv(m_netlink, buffer.data(), buffer.size(), 0);
        // Reads on until the non-blocking socket has nothing left (EAGAIN); data left behind would
        // activate the notifier again and emit a second changed() for the same burst.
        if (got > 0 || (got < 0 && (errno == EINTR || errno == ENOBUFS)))
            continue;
        break;
    }
    emit changed();
}
