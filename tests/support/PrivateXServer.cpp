#include "support/PrivateXServer.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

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
    if (!m_server.waitForFinished(30000)) {
        m_server.kill();
        m_server.waitForFinished(30000);
    }
}

namespace {

// Apart from runXHalf, so that its skips and fatal failures return from here alone.
void runChild(const QString& screen, const char* childFlag, const QString& gtestFilter,
              std::optional<QString>& printed) {
    if (qEnvironmentVariableIsSet(childFlag) ||
        QGuiApplication::platformName() == QLatin1String("xcb"))
        GTEST_SKIP() << "already on X";
    if (!PrivateXServer::installed())
        GTEST_SKIP() << "Xvfb is not installed";
    PrivateXServer server(screen);
    ASSERT_FALSE(server.display().isEmpty()) << server.errors().toStdString();

    QProcess child;
    QProcessEnvironment env = server.clientEnvironment();
    env.insert(QString::fromLatin1(childFlag), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + gtestFilter});
    ASSERT_TRUE(child.waitForStarted(30000));
    const bool finished =
        QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 300000);
    const QString output = QString::fromLocal8Bit(child.readAll());
    if (!finished)
        child.kill();
    server.stop();
    ASSERT_TRUE(finished) << output.toStdString();
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    ASSERT_EQ(child.exitCode(), 0) << output.toStdString();
    printed = output;
}

} // namespace

std::optional<QString> runXHalf(const QString& screen, const char* childFlag,
                                const QString& gtestFilter) {
    std::optional<QString> printed;
    runChild(screen, childFlag, gtestFilter, printed);
    return printed;
}
