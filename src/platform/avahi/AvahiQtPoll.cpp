#include "platform/avahi/AvahiQtPoll.h"

#include <avahi-common/timeval.h>

#include <QSocketNotifier>
#include <QTimer>
#include <limits>

struct AvahiWatch {
    AvahiQtPoll* owner;
    AvahiWatchCallback callback;
    void* userdata;
    int fd;
    AvahiWatchEvent happened{};
    QSocketNotifier* read;
    QSocketNotifier* write;
};

struct AvahiTimeout {
    AvahiQtPoll* owner;
    AvahiTimeoutCallback callback;
    void* userdata;
    QTimer* timer;
};

namespace {

void wantEvents(AvahiWatch* watch, AvahiWatchEvent events) {
    // Errors and hang-ups wake a read notifier; Avahi's D-Bus glue always asks for input.
    watch->read->setEnabled(events & (AVAHI_WATCH_IN | AVAHI_WATCH_ERR | AVAHI_WATCH_HUP));
    watch->write->setEnabled(events & AVAHI_WATCH_OUT);
}

// Deleting a notifier or timer from inside its own signal is not safe; Avahi may free a watch or
// timeout from its callback, so the Qt objects are disarmed now and deleted by the event loop.
void retire(QObject* object, bool now) {
    if (now)
        delete object;
    else
        object->deleteLater();
}

void arm(AvahiTimeout* timeout, const struct timeval* tv) {
    if (!tv) {
        timeout->timer->stop();
        return;
    }
    // Avahi gives an absolute wall-clock time; round up so the callback never comes early.
    const AvahiUsec left = -avahi_age(tv);
    const qint64 ms = left <= 0 ? 0 : (left + 999) / 1000;
    timeout->timer->start(int(std::min<qint64>(ms, std::numeric_limits<int>::max())));
}

} // namespace

AvahiQtPoll::AvahiQtPoll() {
    m_api.userdata = this;
    m_api.watch_new = &watchNew;
    m_api.watch_update = &watchUpdate;
    m_api.watch_get_events = &watchGetEvents;
    m_api.watch_free = &watchFree;
    m_api.timeout_new = &timeoutNew;
    m_api.timeout_update = &timeoutUpdate;
    m_api.timeout_free = &timeoutFree;
}

AvahiQtPoll::~AvahiQtPoll() {
    // Only reached with watches left when an Avahi object outlived its owner by mistake.
    for (AvahiWatch* watch : std::as_const(m_watches)) {
        retire(watch->read, true);
        retire(watch->write, true);
        delete watch;
    }
    for (AvahiTimeout* timeout : std::as_const(m_timeouts)) {
        retire(timeout->timer, true);
        delete timeout;
    }
}

AvahiWatch* AvahiQtPoll::watchNew(const AvahiPoll* api, int fd, AvahiWatchEvent events,
                                  AvahiWatchCallback callback, void* userdata) {
    auto* owner = static_cast<AvahiQtPoll*>(api->userdata);
    auto* watch = new AvahiWatch{owner,
                                 callback,
                                 userdata,
                                 fd,
                                 {},
                                 new QSocketNotifier(fd, QSocketNotifier::Read),
                                 new QSocketNotifier(fd, QSocketNotifier::Write)};
    // The callback may free the watch: nothing touches it afterwards.
    QObject::connect(watch->read, &QSocketNotifier::activated, [watch] {
        watch->happened = AVAHI_WATCH_IN;
        watch->callback(watch, watch->fd, AVAHI_WATCH_IN, watch->userdata);
    });
    QObject::connect(watch->write, &QSocketNotifier::activated, [watch] {
        watch->happened = AVAHI_WATCH_OUT;
        watch->callback(watch, watch->fd, AVAHI_WATCH_OUT, watch->userdata);
    });
    wantEvents(watch, events);
    owner->m_watches.insert(watch);
    return watch;
}

void AvahiQtPoll::watchUpdate(AvahiWatch* watch, AvahiWatchEvent events) {
    wantEvents(watch, events);
}

AvahiWatchEvent AvahiQtPoll::watchGetEvents(AvahiWatch* watch) {
    return watch->happened;
}

void AvahiQtPoll::watchFree(AvahiWatch* watch) {
    watch->owner->m_watches.remove(watch);
    watch->read->setEnabled(false);
    watch->write->setEnabled(false);
    retire(watch->read, false);
    retire(watch->write, false);
    delete watch;
}

AvahiTimeout* AvahiQtPoll::timeoutNew(const AvahiPoll* api, const struct timeval* tv,
                                      AvahiTimeoutCallback callback, void* userdata) {
    auto* owner = static_cast<AvahiQtPoll*>(api->userdata);
    auto* timeout = new AvahiTimeout{owner, callback, userdata, new QTimer};
    timeout->timer->setSingleShot(true);
    timeout->timer->setTimerType(Qt::PreciseTimer);
    // The callback may free the timeout: nothing touches it afterwards.
    QObject::connect(timeout->timer, &QTimer::timeout,
                     [timeout] { timeout->callback(timeout, timeout->userdata); });
    arm(timeout, tv);
    owner->m_timeouts.insert(timeout);
    return timeout;
}

void AvahiQtPoll::timeoutUpdate(AvahiTimeout* timeout, const struct timeval* tv) {
    arm(timeout, tv);
}

void AvahiQtPoll::timeoutFree(AvahiTimeout* timeout) {
    timeout->owner->m_timeouts.remove(timeout);
    timeout->timer->stop();
    retire(timeout->timer, false);
    delete timeout;
}
