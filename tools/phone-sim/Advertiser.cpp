/*
 * Runs avahi-publish as a child process and turns its text output into the established and failed
 * signals. On a collision the output handler only sets m_retry; the finished handler relaunches
 * under the next number, because a QProcess cannot be started again while it runs. stop() ends the
 * child and mutes what it still prints.
 */
#include "Advertiser.h"

#include <csignal>
#include <sys/prctl.h>

Advertiser::Advertiser(QObject* parent) : QObject(parent) {
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // If the simulator dies hard, the advertisement goes with it.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    connect(&m_process, &QProcess::readyRead, this, [this] {
        m_output += m_process.readAll();
        if (m_stopping)
            return;
        qsizetype nl;
        // Output arrives in arbitrary pieces, so only whole lines are taken and an unfinished one
        // waits in m_output.
        while ((nl = m_output.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_output.left(nl)).trimmed();
            m_output.remove(0, nl + 1);
            static const QLatin1String prefix("Established under name '");
            if (line.startsWith(prefix) && line.endsWith(QLatin1Char('\'')))
                emit established(line.mid(prefix.size(), line.size() - prefix.size() - 1));
            else if (line.contains(QLatin1String("collision")) && m_attempt < 20)
                m_retry = true; // avahi-publish exits; try the next name then
            else if (!line.isEmpty())
                emit failed(QStringLiteral("avahi-publish: %1").arg(line));
        }
    });
    connect(&m_process, &QProcess::finished, this, [this] {
        if (!m_retry)
            return;
        m_retry = false;
        ++m_attempt;
        launch();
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
    m_name = instanceName;
    m_port = port;
    m_txt = txt;
    m_attempt = 1;
    m_stopping = false;
    launch();
}

void Advertiser::launch() {
    const QString name =
        m_attempt == 1 ? m_name : QStringLiteral("%1 (%2)").arg(m_name).arg(m_attempt);
    QStringList args{QStringLiteral("-s"), name, QStringLiteral("_orrila._tcp"),
                     QString::number(m_port)};
    args += m_txt;
    m_output.clear();
    m_process.start(QStringLiteral("avahi-publish"), args);
}

void Advertiser::stop() {
    // Cleared before the child ends, or the finished handler would launch it again.
    m_retry = false;
    m_stopping = true;
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // Blocks the caller for up to 3 s, then 1 s more after the kill.
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(1000);
    }
}
