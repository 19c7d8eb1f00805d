/*
 * Controls the Avahi daemon through its command-line tools. Stopping and starting each run one
 * command, then poll until the daemon has reached the wanted state, because the command can return
 * earlier.
 */
#include "support/NamespaceAvahi.h"

#include <QProcess>
#include <QStringList>
#include <QTest>

namespace NamespaceAvahi {

namespace {

int run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    // Also false when the program could not be started. -1 keeps that, a timeout and a crash apart
    // from exit code 0, the only one taken as success.
    if (!process.waitForFinished(30'000))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Answers once the daemon serves its API on the system bus, not only once its process exists.
bool answering() {
    return run(QStringLiteral("avahi-browse"), {QStringLiteral("-at")}) == 0;
}

} // namespace

QString configuration() {
    return qEnvironmentVariable("ORRILA_AVAHI_CONF");
}

bool running() {
    return run(QStringLiteral("avahi-daemon"), {QStringLiteral("--check")}) == 0;
}

bool stop(int timeoutMs) {
    // With no daemon to end, this command fails and stop() returns false without waiting.
    if (run(QStringLiteral("avahi-daemon"), {QStringLiteral("--kill")}) != 0)
        return false;
    return QTest::qWaitFor([] { return !running(); }, timeoutMs);
}

bool start(int timeoutMs) {
    // As scripts/netns.sh starts it.
    if (run(QStringLiteral("avahi-daemon"),
            {"--file=" + configuration(), QStringLiteral("--no-drop-root"),
             QStringLiteral("--no-chroot"), QStringLiteral("--no-rlimits"),
             QStringLiteral("--daemonize")}) != 0)
        return false;
    return QTest::qWaitFor([] { return answering(); }, timeoutMs);
}

} // namespace NamespaceAvahi
