#pragma once

#include "platform/Finding.h"
#include "platform/SystemCheck.h"

#include <QList>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>

// The window's "Why isn't my phone showing up?": reads the system off the main thread and offers
// the failing checks, each in plain words with the command that fixes it. Reaches QML as the
// singleton "Doctor". It only reads; it never changes the system.
class ConnectionDoctor : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Doctor)
    QML_SINGLETON
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    // True once a run has finished: `findings` is its answer.
    Q_PROPERTY(bool done READ done NOTIFY findingsChanged)
    // Each a map of "check", "problem" and "fix".
    Q_PROPERTY(QVariantList findings READ findingValues NOTIFY findingsChanged)
    // How long the window looks for a phone before it offers the doctor.
    Q_PROPERTY(int offerDelayMs READ offerDelayMs WRITE setOfferDelayMs NOTIFY offerDelayChanged)

public:
    // A null check is this platform's (makeSystemCheck).
    explicit ConnectionDoctor(std::unique_ptr<SystemCheck> check = {}, QObject* parent = nullptr);
    ~ConnectionDoctor() override;

    [[nodiscard]] bool running() const { return m_running; }
    [[nodiscard]] bool done() const { return m_done; }
    [[nodiscard]] QList<Finding> findings() const { return m_findings; }
    [[nodiscard]] QVariantList findingValues() const;
    [[nodiscard]] int offerDelayMs() const { return m_offerDelayMs; }
    void setOfferDelayMs(int ms);

    // Runs the checks; `phones` are the phones found so far (PhoneSession.phones), tried for a
    // connection. Ignored while a run is going on.
    Q_INVOKABLE void run(const QVariantList& phones = {});
    // Other checks for the runs from now on (tests, screenshots).
    void useCheck(std::unique_ptr<SystemCheck> check);

signals:
    void runningChanged();
    void findingsChanged();
    void offerDelayChanged();

private:
    void finish(const QList<Finding>& findings);

    std::shared_ptr<SystemCheck> m_check;
    QList<Finding> m_findings;
    bool m_running = false;
    bool m_done = false;
    int m_offerDelayMs = 10000;
};
