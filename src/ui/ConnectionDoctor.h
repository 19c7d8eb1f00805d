#pragma once

#include "platform/Finding.h"
#include "platform/SystemCheck.h"
#include "platform/SystemWatch.h"

#include <QList>
#include <QObject>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>

// The window's "Check Connection": reads the system off the main thread and offers the failing
// checks, each in plain words with the command that fixes it. Reaches QML as the singleton
// "Doctor". Once it ran, and while a panel shows its findings, it checks again by itself when the
// system or what the window sees changes. It only reads; it never changes the system.
class ConnectionDoctor : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Doctor)
    QML_SINGLETON
    // A run the user asked for is going on (checks again by itself go on unsaid).
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    // True once a run has finished: `findings` is its answer.
    Q_PROPERTY(bool done READ done NOTIFY findingsChanged)
    // Each a map of "check", "problem" and "fix".
    Q_PROPERTY(QVariantList findings READ findingValues NOTIFY findingsChanged)
    // The problems of the last answer that the one before did not have, one a line.
    Q_PROPERTY(QString news READ news NOTIFY findingsChanged)
    // How long the window looks for a phone before it offers the doctor.
    Q_PROPERTY(int offerDelayMs READ offerDelayMs WRITE setOfferDelayMs NOTIFY offerDelayChanged)

public:
    // While findings are shown, the system is read again this often besides its signals: firewall
    // rules and the name service's settings change without telling anyone.
    static constexpr int recheckMs = 30000;

    // A null check is this platform's (makeSystemCheck).
    explicit ConnectionDoctor(std::unique_ptr<SystemCheck> check = {}, QObject* parent = nullptr);
    ~ConnectionDoctor() override;

    [[nodiscard]] bool running() const { return m_running; }
    [[nodiscard]] bool done() const { return m_done; }
    [[nodiscard]] QList<Finding> findings() const { return m_findings; }
    [[nodiscard]] QVariantList findingValues() const;
    [[nodiscard]] QString news() const { return m_news; }
    [[nodiscard]] int offerDelayMs() const { return m_offerDelayMs; }
    void setOfferDelayMs(int ms);

    // Runs the checks; `phones` are the phones found so far (PhoneSession.phones), tried for a
    // connection; `multicastFiltered` that a phone answered at its address but was never heard
    // announcing itself (PhoneByAddress). Ignored while a run is going on.
    Q_INVOKABLE void run(const QVariantList& phones = {}, bool multicastFiltered = false);
    // What the window sees now, as run() takes it: once the doctor ran, a shown panel's findings
    // follow it.
    Q_INVOKABLE void observe(const QVariantList& phones, bool multicastFiltered);
    // A panel that shows the findings came or went: while one is there, the doctor watches.
    Q_INVOKABLE void panelOpened();
    Q_INVOKABLE void panelClosed();
    // Other checks for the runs from now on (tests, screenshots).
    void useCheck(std::unique_ptr<SystemCheck> check);

signals:
    void runningChanged();
    void findingsChanged();
    void offerDelayChanged();

private:
    void see(const QVariantList& phones, bool multicastFiltered);
    // Checks again with what is seen now, if the findings are shown.
    void recheck();
    void start();
    void finish(const QList<Finding>& findings);
    // The platform's signals and the periodic check, live while findings are shown.
    void watchWhileShown();

    std::shared_ptr<SystemCheck> m_check;
    SystemCheck::Seen m_seen;
    QList<Finding> m_findings;
    QString m_news;
    bool m_running = false;
    bool m_done = false;
    // A check is on its way, and another is wanted once it is back.
    bool m_checking = false;
    bool m_again = false;
    int m_panels = 0;
    int m_offerDelayMs = 10000;
    std::unique_ptr<SystemWatch> m_watch;
    QTimer m_recheck;
};
