#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// The phone simulator (tools/phone-sim) as a child process, with its JSON lines read as they come.
// It runs in the test's network namespace, so that its advertisement reaches the test's Avahi
// daemon and nothing else, or, where scripts/two-hosts.sh runs the test, on the phone's host.
class SimulatedPhone {
public:
    // What the simulator says once it serves.
    struct Ready {
        int port = 0;
        QString fingerprint;
        QString advertisedFingerprint;
        QString code;
        QString id;
        QString name;
        QString instance;
        qint64 pid = 0;
    };

    // The simulator built next to the tests ($ORRILA_BINARY_DIR); empty when that is not known.
    [[nodiscard]] static QString program();

    // `arguments` are the simulator's options; --print-json is added.
    explicit SimulatedPhone(QStringList arguments);
    ~SimulatedPhone();
    SimulatedPhone(const SimulatedPhone&) = delete;
    SimulatedPhone& operator=(const SimulatedPhone&) = delete;

    // Starts the process and waits for its "ready" line. False (see diagnostics) when it did not
    // come in time or the process ended first.
    [[nodiscard]] bool start(int timeoutMs);
    // Waits for the "advertised" line: Avahi has registered the service.
    [[nodiscard]] bool waitAdvertised(int timeoutMs);
    [[nodiscard]] const Ready& ready() const { return m_ready; }

    // Makes it forget every token it issued (SIGUSR2), as a phone whose pairing expired, and
    // waits until it says so.
    [[nodiscard]] bool revokePairings(int timeoutMs);

    // Stops it as a user would (SIGTERM: the advertisement is withdrawn) and waits for the end.
    // Returns the last statistics line it printed (with --stats, the one printed at exit).
    QJsonObject stop(int timeoutMs = 30'000);
    [[nodiscard]] bool running() const { return m_process.state() != QProcess::NotRunning; }

    // Every JSON line read so far, in order.
    [[nodiscard]] const QList<QJsonObject>& events() const { return m_events; }
    // Its stderr (human lines and warnings) and the last JSON lines, for failure messages.
    [[nodiscard]] QString diagnostics() const;

private:
    void readLines();
    [[nodiscard]] bool waitForEvent(const QString& event, int timeoutMs);
    [[nodiscard]] bool hasEvent(const QString& event) const;

    QStringList m_arguments;
    QProcess m_process;
    QByteArray m_pending;
    QByteArray m_stderr;
    QList<QJsonObject> m_events;
    Ready m_ready;
};
