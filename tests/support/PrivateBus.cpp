/*
 * Runs a separate dbus-daemon for a test, with its socket and configuration in a temporary folder,
 * and ends it on destruction. start() writes the configuration, launches the daemon and waits for
 * the socket.
 */
#include "support/PrivateBus.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

namespace {
// A session bus without activatable services: a notification daemon installed on the machine
// never starts on it, so a test decides alone whether the bus has one.
const char* config =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
} // namespace

PrivateBus::~PrivateBus() {
    if (m_daemon.state() != QProcess::NotRunning) {
        // Asks the daemon to end, and forces it after ten seconds.
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(10'000))
            m_daemon.kill();
    }
}

bool PrivateBus::start(int timeoutMs) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty() || !m_folder.isValid())
        return false;
    const QString socket = m_folder.filePath(QStringLiteral("bus"));
    // The same address goes into the configuration as the place to listen.
    m_address = QStringLiteral("unix:path=") + socket;
    QFile file(m_folder.filePath(QStringLiteral("bus.conf")));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QString::fromLatin1(config).arg(m_address).toUtf8()) < 0)
        return false;
    // Closing writes out buffered text before the daemon reads the file.
    file.close();
    // Without forking, the daemon stays this object's child, so the destructor can end it.
    m_daemon.start(program, {QStringLiteral("--config-file=") + file.fileName(),
                             QStringLiteral("--nofork"), QStringLiteral("--nopidfile")});
    if (!m_daemon.waitForStarted(timeoutMs))
        return false;
    // A started process may not listen yet; the socket file shows that it has got that far.
    return QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, timeoutMs);
}
