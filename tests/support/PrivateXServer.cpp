/*
 * Starts Xvfb as a child process, learns from its standard output which display it took, and runs
 * client programs against that display. The constructor blocks until the number is known or a wait
 * fails; the number then goes into the environment that clientEnvironment() builds and
 * runThisProgram() hands to its child. The server lives as long as the object unless stop() ends
 * it sooner.
 */
#include "support/PrivateXServer.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTest>

PrivateXServer::PrivateXServer(const QString& screen) {
    // Only the network namespace's own abstract socket: a server of another namespace may take
    // the same display number, and the socket in /tmp with it.
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp"), QStringLiteral("-nolisten"), QStringLiteral("unix"),
                    QStringLiteral("-screen"), QStringLiteral("0"), screen});
    if (!m_server.waitForStarted(30000))
        return;
    QByteArray line;
    // The number may arrive in pieces, so output is gathered until the newline: "10" and then
    // "1\n" give display 101. A wait that fails leaves m_display empty.
    while (!line.contains('\n')) {
        if (!m_server.waitForReadyRead(30000))
            return;
        line += m_server.readAllStandardOutput();
    }
    m_display = QString::fromUtf8(line.left(line.indexOf('\n'))).trimmed();
}

PrivateXServer::~PrivateXServer() {
    stop();
}

QProcessEnvironment PrivateXServer::clientEnvironment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

PrivateXServer::Run PrivateXServer::runThisProgram(const char* flag, const QString& filter) const {
    QProcess child;
    QProcessEnvironment env = clientEnvironment();
    env.insert(QString::fromLatin1(flag), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + filter});
    Run run;
    if (!child.waitForStarted(30000))
        return run;
    run.finished = QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 300000);
    // Read before the timeout check, so a child that hung still returns what it printed until
    // then; its status and exitCode keep their defaults, CrashExit and -1.
    run.output = QString::fromLocal8Bit(child.readAll());
    if (!run.finished) {
        child.kill();
        child.waitForFinished(30000);
        return run;
    }
    run.status = child.exitStatus();
    run.exitCode = child.exitCode();
    return run;
}

bool PrivateXServer::installed() {
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty();
}

QString PrivateXServer::errors() {
    return QString::fromLocal8Bit(m_server.readAllStandardError());
}

void PrivateXServer::stop() {
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    // Each wait has its own 30 seconds, so a server that does not react to terminate() can hold
    // this up for a minute.
    if (!m_server.waitForFinished(30000)) {
        m_server.kill();
        m_server.waitForFinished(30000);
    }
}
