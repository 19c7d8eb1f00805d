#include "model/SmsWatch.h"

#include "model/ChangeNotifier.h"
#include "model/Log.h"
#include "model/PhoneSession.h"
#include "model/SmsFeed.h"
#include "platform/DesktopNotifications.h"
#include "protocol/Errors.h"
#include "protocol/PhoneClient.h"
#include "text/PhoneText.h"

#include <QSettings>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <limits>

namespace {

const QString enabledKey = QStringLiteral("sms-watch-codes");
constexpr qsizetype bodyLength = 100;
// Codes are ASCII digits, so an action's key is this and the code.
const QString actionPrefix = QStringLiteral("copy-code-");

// The body on one line, cut at a character boundary.
QString shortBody(const QString& body) {
    const QString line = body.simplified();
    if (line.size() <= bodyLength)
        return line;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line);
    graphemes.setPosition(bodyLength);
    if (!graphemes.isAtBoundary())
        graphemes.toPreviousBoundary();
    return line.left(std::max<qsizetype>(graphemes.position(), 0)) + QChar(0x2026);
}

} // namespace

SmsWatch::SmsWatch(SmsFeed& feed, PhoneSession& session,
                   std::unique_ptr<DesktopNotifications> notifications, QObject* parent)
    : QObject(parent), m_feed(feed), m_session(session), m_notifications(std::move(notifications)),
      m_enabled(QSettings().value(enabledKey, false).toBool()),
      m_clock([] { return std::chrono::steady_clock::now(); }) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SmsWatch::poll);
    connect(&session, &PhoneSession::pairedChanged, this, &SmsWatch::reconsider);
    connect(&session, &PhoneSession::selectedChanged, this, &SmsWatch::reconsider);
    if (m_notifications)
        connect(m_notifications.get(), &DesktopNotifications::actionInvoked, this,
                &SmsWatch::actionInvoked);
}

SmsWatch::~SmsWatch() {
    // A request resumed by the cancellation finds a new generation and leaves everything alone.
    m_generation = QUuid::createUuid();
    if (m_task)
        m_task->cancel();
}

void SmsWatch::setEnabled(bool on) {
    if (!updateProperty(*this, m_enabled, on, &SmsWatch::enabledChanged))
        return;
    QSettings settings;
    settings.setValue(enabledKey, on);
    settings.sync();
    reconsider();
}

void SmsWatch::setPhoneAvailable(bool available) {
    if (available == m_available)
        return;
    m_available = available;
    reconsider();
}

void SmsWatch::shutdown() {
    m_shutDown = true;
    reconsider();
}

void SmsWatch::setInterval(std::chrono::milliseconds interval) {
    m_interval = interval;
}

void SmsWatch::setClock(Clock clock) {
    m_clock = std::move(clock);
}

bool SmsWatch::shouldRun() const {
    return m_enabled && !m_shutDown && m_session.client() && m_session.paired() && m_available;
}

void SmsWatch::reconsider() {
    if (!m_enabled || m_shutDown || !m_session.client() || !m_session.paired()) {
        stop();
        return;
    }
    if (!m_available) {
        // Paused: what was seen stays, so messages that came meanwhile are new when it resumes.
        m_timer.stop();
        return;
    }
    if (m_running || m_timer.isActive())
        return;
    schedule(std::chrono::milliseconds(0));
}

void SmsWatch::stop() {
    m_timer.stop();
    m_generation = QUuid::createUuid();
    if (const auto task = std::exchange(m_task, std::nullopt))
        task->cancel();
    setRunning(false);
    m_seen.reset();
    // m_lastStart stays: switching off and on again does not make requests come faster.
}

void SmsWatch::schedule(std::chrono::milliseconds delay) {
    m_timer.start(std::max(delay, std::chrono::milliseconds(0)));
}

void SmsWatch::poll() {
    if (!shouldRun() || m_running)
        return;
    // The view's own load is a request to the phone too; the watch waits for its next turn.
    if (m_feed.smsBusy()) {
        schedule(m_interval);
        return;
    }
    const auto now = m_clock();
    if (m_lastStart && now - *m_lastStart < m_interval) {
        schedule(std::chrono::ceil<std::chrono::milliseconds>(*m_lastStart + m_interval - now));
        return;
    }
    m_timer.stop();
    m_lastStart = now;
    TaskScope scope = TaskScope::start(*this, m_generation, m_task, &SmsWatch::setRunning);
    run(std::move(scope), m_session.client());
}

QCoro::Task<void> SmsWatch::run(TaskScope scope, PhoneClient* client) {
    std::exception_ptr error;
    try {
        const SmsPage page = co_await client->smsPage(std::nullopt, scope.token());
        if (!scope.mayGoOn())
            co_return;
        apply(page);
    } catch (...) {
        error = std::current_exception();
    }
    if (!scope.isCurrent())
        co_return;
    if (error) {
        // Quiet: the watch says nothing but through notes. A refused token ends the pairing,
        // and with it the watch.
        if (isUnauthorized(error))
            m_session.report(error);
        else
            qCDebug(lcModel) << "The SMS watch's request failed; it tries again later.";
    }
    if (!scope.isCurrent())
        co_return;
    setRunning(false);
    reconsider();
}

void SmsWatch::apply(const SmsPage& page) {
    const auto keyOf = [](const SmsMessage& message) { return Key{message.date, message.id}; };
    if (!m_seen) {
        // The baseline: what the phone lists now, and what the view lists, never notifies.
        Key newest{std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::min()};
        for (const SmsMessage& message : page.items)
            newest = std::max(newest, keyOf(message));
        for (const SmsMessage& message : m_feed.messages())
            newest = std::max(newest, keyOf(message));
        m_seen = newest;
    } else {
        QList<SmsMessage> fresh;
        Key newest = *m_seen;
        for (const SmsMessage& message : page.items) {
            if (keyOf(message) <= *m_seen)
                continue;
            newest = std::max(newest, keyOf(message));
            if (!message.codes().isEmpty())
                fresh.append(message);
        }
        m_seen = newest;
        std::sort(fresh.begin(), fresh.end(),
                  [&](const SmsMessage& a, const SmsMessage& b) { return keyOf(a) > keyOf(b); });
        if (fresh.size() > notesPerPage)
            fresh.resize(notesPerPage);
        // Oldest first, so the newest note ends up on top.
        for (auto it = fresh.crbegin(); it != fresh.crend(); ++it)
            notify(*it);
    }
    m_feed.mergeNewest(page);
}

void SmsWatch::notify(const SmsMessage& message) {
    if (!m_notifications)
        return;
    DesktopNotifications::Note note;
    note.summary = PhoneText::shown(message.sender).simplified();
    note.body = PhoneText::shown(shortBody(message.body));
    for (const QString& code : message.codes().mid(0, codesPerNote))
        note.actions.append({actionPrefix + code, QStringLiteral("Copy %1").arg(code)});
    m_notifications->show(note);
}

void SmsWatch::actionInvoked(const QString& key, const QString& activationToken) {
    // The notifications pass on only keys their notes offered; a key is still read strictly.
    if (!key.startsWith(actionPrefix))
        return;
    const QString code = key.sliced(actionPrefix.size());
    const bool digits = !code.isEmpty() && std::all_of(code.begin(), code.end(), [](QChar c) {
        return c >= u'0' && c <= u'9';
    });
    if (digits)
        emit codeChosen(code, activationToken);
}

void SmsWatch::noteNotCopied(const QString& code) {
    if (!m_notifications)
        return;
    DesktopNotifications::Note note;
    note.summary = QStringLiteral("Code not copied");
    note.body = QStringLiteral("Another window was in front, so %1 could not be put on the "
                               "clipboard. Open Orrila to copy it.")
                    .arg(code);
    m_notifications->show(note);
}
