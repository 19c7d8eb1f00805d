/*
 * Runs the system checks on a pool thread, one at a time, and publishes their findings back on the
 * application's thread. Requests that arrive during a check are folded into a single follow-up.
 * m_checking covers any check under way, while m_running covers only a run asked for through
 * run(). After the first answer, an open panel keeps a system watch and a timer alive, and both
 * lead to recheck().
 */
#include "ui/ConnectionDoctor.h"

#include "platform/PlatformServices.h"
#include "protocol/Phone.h"
#include "text/PhoneText.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QVariantMap>
#include <algorithm>

ConnectionDoctor::ConnectionDoctor(std::unique_ptr<SystemCheck> check, QObject* parent)
    : QObject(parent) {
    useCheck(std::move(check));
    // Only the interval is set here; watchWhileShown() starts and stops the timer.
    m_recheck.setInterval(recheckMs);
    connect(&m_recheck, &QTimer::timeout, this, &ConnectionDoctor::recheck);
}

ConnectionDoctor::~ConnectionDoctor() = default;

QVariantList ConnectionDoctor::findingValues() const {
    QVariantList values;
    for (const Finding& finding : m_findings)
        values.append(QVariantMap{{QStringLiteral("check"), finding.check},
                                  {QStringLiteral("problem"), finding.problem},
                                  {QStringLiteral("fix"), finding.fix}});
    return values;
}

void ConnectionDoctor::setOfferDelayMs(int ms) {
    if (ms == m_offerDelayMs)
        return;
    m_offerDelayMs = ms;
    emit offerDelayChanged();
}

void ConnectionDoctor::useCheck(std::unique_ptr<SystemCheck> check) {
    if (!check)
        check = makeSystemCheck();
    // A check already under way holds its own shared reference, so replacing this one neither
    // destroys it nor stops its answer from arriving.
    m_check = std::move(check);
}

void ConnectionDoctor::see(const QVariantList& phones, bool multicastFiltered) {
    QList<SystemCheck::PhoneAddress> addresses;
    for (const QVariant& value : phones) {
        const Phone phone = value.value<Phone>();
        // The range is tested before the cast to quint16, where 65537 would wrap to port 1.
        if (phone.host.isEmpty() || phone.port <= 0 || phone.port > 65535)
            continue;
        addresses.append({PhoneText::shown(phone.displayName()), phone.host, quint16(phone.port)});
    }
    m_seen = {addresses, multicastFiltered};
}

void ConnectionDoctor::run(const QVariantList& phones, bool multicastFiltered) {
    if (m_running)
        return;
    see(phones, multicastFiltered);
    m_running = true;
    emit runningChanged();
    // A check already on its way read before this was asked: one more follows it.
    if (m_checking)
        m_again = true;
    else
        start();
}

// What is seen is stored even when recheck() declines, so a later check by the timer or the watch
// uses it.
void ConnectionDoctor::observe(const QVariantList& phones, bool multicastFiltered) {
    see(phones, multicastFiltered);
    recheck();
}

void ConnectionDoctor::panelOpened() {
    ++m_panels;
    watchWhileShown();
}

void ConnectionDoctor::panelClosed() {
    // Stops at zero, because a negative count would make the next opened panel go unnoticed.
    m_panels = std::max(0, m_panels - 1);
    watchWhileShown();
}

void ConnectionDoctor::recheck() {
    if (!m_done || m_panels == 0)
        return;
    if (m_checking)
        m_again = true;
    else
        start();
}

void ConnectionDoctor::start() {
    // Set before the work is queued, so later requests set m_again instead of starting a second
    // check. The worker gets copies of the check and of what was seen, and leaves the members
    // alone.
    m_checking = true;
    // The checks wait on commands and connections: never on the main thread. The result comes
    // back through the application object, and is dropped when this doctor is gone by then.
    QThreadPool::globalInstance()->start(
        [check = m_check, seen = m_seen, self = QPointer<ConnectionDoctor>(this)] {
            const QList<Finding> findings = check->findings(seen);
            QCoreApplication* app = QCoreApplication::instance();
            if (!app)
                return; // the application has quit meanwhile
            QMetaObject::invokeMethod(
                app,
                [self, findings] {
                    if (self)
                        self->finish(findings);
                },
                Qt::QueuedConnection);
        });
}

void ConnectionDoctor::finish(const QList<Finding>& findings) {
    m_checking = false;
    // The same answer again leaves the cards as they are (a copied fix, a selection).
    const bool changed = !m_done || findings != m_findings;
    if (changed) {
        // Must run before m_findings is overwritten. If the last answer held A and B and this one
        // holds B and C, the news is C; if problems only went away, it is empty.
        QStringList fresh;
        for (const Finding& finding : findings)
            if (!m_findings.contains(finding))
                fresh.append(finding.problem);
        m_news = fresh.join(QLatin1Char('\n'));
    }
    m_findings = findings;
    m_done = true;
    if (changed)
        emit findingsChanged();
    // m_running stays true through the follow-up, so a run asked for during another check ends
    // only with an answer read after the request.
    if (m_again) {
        m_again = false;
        start();
        return;
    }
    if (m_running) {
        m_running = false;
        emit runningChanged();
    }
    // A panel opened before the first answer starts being watched here, as m_done was still false
    // when it opened.
    watchWhileShown();
}

void ConnectionDoctor::watchWhileShown() {
    const bool watch = m_done && m_panels > 0;
    // The watch's existence is the record of the current state, so opening a second panel does not
    // restart the timer.
    if (watch == bool(m_watch))
        return;
    if (!watch) {
        m_watch.reset();
        m_recheck.stop();
        return;
    }
    m_watch = makeSystemWatch();
    connect(m_watch.get(), &SystemWatch::changed, this, &ConnectionDoctor::recheck);
    m_recheck.start();
}
