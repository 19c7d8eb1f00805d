/*
 * Runs the simulator as a child process and turns its standard output, one JSON object a line,
 * into a list of events that the waiting methods search. start() has to come first: it launches
 * the process and fills m_ready from the first "ready" event. Output reaches m_events through
 * readLines(), called both on the process's signal and directly by the waits, while standard error
 * collects in m_stderr for revokePairings() and diagnostics().
 */
#include "support/SimulatedPhone.h"
#include "support/TwoHosts.h"

#include <QJsonDocument>
#include <QObject>
#include <QTest>

#include <csignal>
#include <sys/types.h>

QString SimulatedPhone::program() {
    const QString binaryDir = qEnvironmentVariable("ORRILA_BINARY_DIR");
    if (binaryDir.isEmpty())
        return {};
    return binaryDir + QStringLiteral("/tools/phone-sim/orrila-phone-sim");
}

SimulatedPhone::SimulatedPhone(QStringList arguments) : m_arguments(std::move(arguments)) {
    m_arguments.append(QStringLiteral("--print-json"));
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readLines(); });
    QObject::connect(&m_process, &QProcess::readyReadStandardError,
                     [this] { m_stderr += m_process.readAllStandardError(); });
}

SimulatedPhone::~SimulatedPhone() {
    if (running())
        stop();
    // Nothing may call back into a half-destroyed object.
    QObject::disconnect(&m_process, nullptr, nullptr, nullptr);
}

bool SimulatedPhone::start(int timeoutMs) {
    // Across the two-host network the phone runs on the other host; the script's helper execs
    // the simulator there, so the process id stays the simulator's.
    if (TwoHosts::active()) {
        const QStringList command = TwoHosts::onPhone(program(), m_arguments);
        // The first entry is the helper to execute and the rest are its arguments: "phone", the
        // simulator's path, then m_arguments.
        m_process.start(command.first(), command.mid(1));
    } else {
        m_process.start(program(), m_arguments);
    }
    if (!m_process.waitForStarted(timeoutMs))
        return false;
    // The timeout applies anew to this wait, so start(5000) can take close to ten seconds before
    // it gives up.
    if (!waitForEvent(QStringLiteral("ready"), timeoutMs))
        return false;
    for (const QJsonObject& event : m_events) {
        if (event.value(QLatin1String("event")).toString() != QLatin1String("ready"))
            continue;
        m_ready.port = event.value(QLatin1String("port")).toInt();
        m_ready.fingerprint = event.value(QLatin1String("fingerprint")).toString();
        m_ready.advertisedFingerprint =
            event.value(QLatin1String("advertisedFingerprint")).toString();
        m_ready.code = event.value(QLatin1String("code")).toString();
        m_ready.id = event.value(QLatin1String("id")).toString();
        m_ready.name = event.value(QLatin1String("name")).toString();
        m_ready.instance = event.value(QLatin1String("instance")).toString();
        m_ready.pid = event.value(QLatin1String("pid")).toInteger();
        break;
    }
    return m_ready.port > 0;
}

bool SimulatedPhone::waitAdvertised(int timeoutMs) {
    return waitForEvent(QStringLiteral("advertised"), timeoutMs);
}

bool SimulatedPhone::revokePairings(int timeoutMs) {
    const QByteArray said = QByteArrayLiteral("Pairings revoked");
    // An earlier revocation may have left the same words in m_stderr, so only a growing count
    // proves this one: with one already there, a second must appear.
    const qsizetype before = m_stderr.count(said);
    if (!running() || ::kill(pid_t(m_process.processId()), SIGUSR2) != 0)
        return false;
    return QTest::qWaitFor(
               [&] {
                   m_stderr += m_process.readAllStandardError();
                   return m_stderr.count(said) > before || !running();
               },
               timeoutMs) &&
           m_stderr.count(said) > before;
}

QJsonObject SimulatedPhone::stop(int timeoutMs) {
    if (running()) {
        m_process.terminate();
        if (!m_process.waitForFinished(timeoutMs)) {
            m_process.kill();
            m_process.waitForFinished(timeoutMs);
        }
    }
    // The simulator may print its statistics just before it exits, so what is left in the pipes is
    // taken in before the search, which runs from the newest event back.
    readLines();
    m_stderr += m_process.readAllStandardError();
    for (auto it = m_events.crbegin(); it != m_events.crend(); ++it) {
        if (it->value(QLatin1String("event")).toString() == QLatin1String("stats"))
            return *it;
    }
    return {};
}

QString SimulatedPhone::diagnostics() const {
    QString text = QStringLiteral("simulator %1 %2\n").arg(program(), m_arguments.join(u' '));
    if (m_process.error() != QProcess::UnknownError)
        text += QStringLiteral("process: %1\n").arg(m_process.errorString());
    text += QString::fromUtf8(m_stderr);
    // At most the last five events: with eight, the loop starts at index 3; with two, the max
    // keeps it at 0.
    const qsizetype from = std::max<qsizetype>(0, m_events.size() - 5);
    for (qsizetype i = from; i < m_events.size(); ++i)
        text +=
            QString::fromUtf8(QJsonDocument(m_events[i]).toJson(QJsonDocument::Compact)) + u'\n';
    return text;
}

void SimulatedPhone::readLines() {
    // A read can stop in the middle of a line, and the unfinished tail stays in m_pending until
    // its newline arrives: {"a":1}\n{"b" appends one event and keeps {"b" for the next call.
    // Complete lines that are not JSON objects are dropped.
    m_pending += m_process.readAllStandardOutput();
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(end).trimmed();
        m_pending.remove(0, end + 1);
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject())
            m_events.append(document.object());
    }
}

bool SimulatedPhone::hasEvent(const QString& event) const {
    for (const QJsonObject& object : m_events) {
        if (object.value(QLatin1String("event")).toString() == event)
            return true;
    }
    return false;
}

bool SimulatedPhone::waitForEvent(const QString& event, int timeoutMs) {
    return QTest::qWaitFor(
               [&] {
                   readLines();
                   // A process that has ended prints nothing more, so the wait stops there instead
                   // of using up its time. qWaitFor then returns true as well, hence the second
                   // hasEvent() after it.
                   return hasEvent(event) || !running();
               },
               timeoutMs) &&
           hasEvent(event);
}
