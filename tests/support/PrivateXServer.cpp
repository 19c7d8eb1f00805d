#include "support/PrivateXServer.h"

#include <QStandardPaths>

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
