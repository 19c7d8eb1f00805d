#pragma once

#include "platform/SystemWatch.h"

#include <QSocketNotifier>
#include <memory>

class QDBusServiceWatcher;

// Linux's signals for the doctor: the Avahi daemon's name on the system bus changing hands, and
// the kernel's own notes of links and addresses coming and going (a netlink socket of route
// messages, read only for their arrival).
class LinuxSystemWatch final : public SystemWatch {
    Q_OBJECT

public:
    explicit LinuxSystemWatch(QObject* parent = nullptr);
    ~LinuxSystemWatch() override;

private:
    void drain();

    QDBusServiceWatcher* m_daemon = nullptr;
    int m_netlink = -1;
    std::unique_ptr<QSocketNotifier> m_readable;
};
