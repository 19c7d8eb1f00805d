/*
 * Starts the current executable again with a test filter and a changed environment, so that the
 * chosen test meets an absent or a private system bus. For a private bus, startBus writes the
 * configuration and waits until the daemon has printed a line, and only then is the child started.
 * Daemon and child are given the same socket path, and the bus is stopped after the child's output
 * has been read.
 */
#include "support/WithoutAvahi.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace WithoutAvahi {

namespace {

// Nothing can be activated on this bus, so Avahi's name stays unowned.
const char* busConfig = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";

bool startBus(QProcess& bus, const QTemporaryDir& dir, const QString& socket, int timeoutMs) {
    const QString config = dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QString::fromLatin1(busConfig).arg(socket).toUtf8());
    file.close();
    bus.setProcessChannelMode(QProcess::MergedChannels);
    bus.start(QStringLiteral("dbus-daemon"),
              {"--config-file=" + config, "--nofork", "--print-address"});
    // The first line of output is the address asked for with --print-address, so the daemon has
    // its socket by then.
    return bus.waitForStarted() && QTest::qWaitFor([&] { return bus.canReadLine(); }, timeoutMs);
}

} // namespace

ChildRun runChild(bool withBus, const QString& gtestFilter, std::pair<QString, QString> marker,
                  int timeoutMs) {
    ChildRun run;
    // Declared before both processes, so the folder with the socket is removed after they are
    // gone.
    QTemporaryDir dir;
    const QString socket = dir.filePath(QStringLiteral("bus"));
    QProcess bus;
    if (withBus && !startBus(bus, dir, socket, timeoutMs)) {
        // The child was not started: finished stays false and exitCode stays -1.
        run.busStarted = false;
        return run;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(marker.first, marker.second);
    // Set even without a bus. Nothing listens on the path then, so connecting fails instead of
    // reaching the machine's own system bus.
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), "unix:path=" + socket);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + gtestFilter});
    // On a timeout this is false and the exit code says nothing about the test; the child is
    // killed when its QProcess goes out of scope.
    run.finished = child.waitForFinished(timeoutMs);
    run.exitCode = child.exitCode();
    run.output = child.readAll();
    if (withBus) {
        bus.terminate();
        bus.waitForFinished();
    }
    return run;
}

} // namespace WithoutAvahi
