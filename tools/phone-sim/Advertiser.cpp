#include "Advertiser.h"

#include <csignal>
#include <sys/prctl.h>

Advertiser::Advertiser(QObject* parent) : QObject(parent) {
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // If the simulator dies hard, the advertisement goes with it.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    connect(&m_process, &QProcess::readyRead, this, [this] {
        m_output += m_process.readAll();
        qsizetype nl;
        while ((nl = m_output.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_output.left(nl)).trimmed();
            m_output.remove(0, nl + 1);
            static const QLatin1String prefix("Established under name '");
            if (line.startsWith(prefix) && line.endsWith(QLatin1Char('\'')))
                emit established(line.mid(prefix.size(), line.size() - prefix.size() - 1));
            else if (!line.isEmpty())
                emit failed(QStringLiteral("avahi-publish: %1").arg(line));
        }
    });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            emit failed(
                QStringLiteral("cannot run avahi-publish: %1").arg(m_process.errorString()));
    });
}

Advertiser::~Advertiser() {
    stop();
}

void Advertiser::start(const QString& instanceName, quint16 port, const QStringList& txt) {
    QStringList args{QStringLiteral("-s"), instanceName, QStringLiteral("_orrila._tcp"),
                     QString::number(port)};
    args += txt;
    m_process.start(QStringLiteral("avahi-publish"), args);
}

void Advertiser::stop() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(1000);
    }
}
