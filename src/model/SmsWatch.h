#pragma once

#include "model/TaskHandle.h"
#include "model/TaskScope.h"
#include "sms/SmsMessage.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>
#include <QUuid>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class DesktopNotifications;
class PhoneClient;
class PhoneSession;
class SmsFeed;

// The watch for one-time codes, which the user switches on in the SMS view (remembered in the
// preferences). While it is on, a phone is paired and listed, and the program runs, it asks for
// the newest SMS page, one request at a time and at least an interval apart. A message newer
// than any seen since the watch started that holds codes raises a desktop note with a button per
// code; choosing one hands the code on (codeChosen). The pages also update the SMS view's list.
// Nothing of a message is kept beyond the newest date and id seen.
class SmsWatch : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::milliseconds defaultInterval{10'000};
    // A page full of new messages must not flood the desktop with notes.
    static constexpr int notesPerPage = 3;
    static constexpr int codesPerNote = 3;

    SmsWatch(SmsFeed& feed, PhoneSession& session,
             std::unique_ptr<DesktopNotifications> notifications, QObject* parent = nullptr);
    ~SmsWatch() override;

    [[nodiscard]] bool enabled() const { return m_enabled; }
    void setEnabled(bool on);
    // Whether discovery lists the selected phone as it was selected; the watch pauses meanwhile.
    void setPhoneAvailable(bool available);
    // The program ends: the watch stops for good.
    void shutdown();

    // A request of the watch is on its way.
    [[nodiscard]] bool requestRunning() const { return m_running; }
    // The next poll is due later (a timer runs).
    [[nodiscard]] bool pollScheduled() const { return m_timer.isActive(); }

    // Seams for tests: the least time between two requests, and the clock that measures it.
    void setInterval(std::chrono::milliseconds interval);
    void setClock(Clock clock);
    // One poll: asks for the newest page when everything allows it, else waits for its turn.
    void poll();
    // Says in a note of its own that `code`, chosen in a note, is not on the clipboard, and shows
    // it.
    void noteNotCopied(const QString& code);

signals:
    void enabledChanged();
    // The user chose a code in one of the watch's notes; `activationToken` (may be empty) lets
    // the window come forward.
    void codeChosen(const QString& code, const QString& activationToken);

private:
    using Key = std::pair<qint64, qint64>; // date, then id: the order the phone lists in

    [[nodiscard]] bool shouldRun() const;
    // Starts, pauses or stops the polling to fit the state.
    void reconsider();
    // Forgets what was seen and drops the running request: the next start takes a new baseline.
    void stop();
    void schedule(std::chrono::milliseconds delay);
    QCoro::Task<void> run(TaskScope scope, PhoneClient* client);
    void apply(const SmsPage& page);
    void notify(const SmsMessage& message);
    void actionInvoked(const QString& key, const QString& activationToken);
    void setRunning(bool running) { m_running = running; }

    SmsFeed& m_feed;
    PhoneSession& m_session;
    std::unique_ptr<DesktopNotifications> m_notifications;
    bool m_enabled = false;
    bool m_available = true;
    bool m_shutDown = false;
    bool m_running = false;
    std::optional<TaskHandle> m_task;
    QUuid m_generation = QUuid::createUuid();
    // The newest message seen since the watch started; none before its first page.
    std::optional<Key> m_seen;
    std::optional<std::chrono::steady_clock::time_point> m_lastStart;
    std::chrono::milliseconds m_interval = defaultInterval;
    Clock m_clock;
    QTimer m_timer;
};
