#include "support/PrivateBus.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

PrivateBus::~PrivateBus() {
    if (m_daemon.state() != QProcess::NotRunning) {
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
    m_address = QStringLiteral("unix:path=") + socket;
    m_daemon.start(program,
                   {QStringLiteral("--session"), QStringLiteral("--nofork"),
                    QStringLiteral("--nopidfile"), QStringLiteral("--address=") + m_address});
    if (!m_daemon.waitForStarted(timeoutMs))
        return false;
    return QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, timeoutMs);
}
