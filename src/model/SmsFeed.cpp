/*
 * Loads SMS pages from the phone in a coroutine and turns each page into resets or inserted rows
 * of the list. A load command goes through fetch, which turns it away while another load is busy,
 * and then run, which waits for the page and applies it. A load belongs to the m_generation it
 * started in; cancelLoad changes that id, so an outdated load stops before it touches the list.
 * Pages from the watch come in through mergeNewest instead and leave the busy flag and the error
 * alone.
 */
#include "model/SmsFeed.h"

#include "model/ChangeNotifier.h"
#include "model/PhoneSession.h"
#include "model/SmsWatch.h"
#include "platform/DesktopNotifications.h"
#include "protocol/Errors.h"
#include "protocol/PhoneClient.h"

#include <QSet>

SmsFeed::SmsFeed(PhoneSession& session, std::unique_ptr<DesktopNotifications> notifications,
                 QObject* parent)
    : QAbstractListModel(parent), m_session(session),
      m_watch(std::make_unique<SmsWatch>(*this, session, std::move(notifications))) {
    connect(&session, &PhoneSession::tokenRefused, this, &SmsFeed::clearSms);
    connect(&session, &PhoneSession::selectionEnding, this, &SmsFeed::cancelLoad);
    connect(&session, &PhoneSession::selectionStarted, this, &SmsFeed::clearSms);
    connect(m_watch.get(), &SmsWatch::enabledChanged, this, &SmsFeed::watchingChanged);
}

void SmsFeed::setBusy(bool busy) {
    updateProperty(*this, m_busy, busy, &SmsFeed::smsBusyChanged);
}

void SmsFeed::setMore(bool more) {
    updateProperty(*this, m_more, more, &SmsFeed::smsMoreChanged);
}

void SmsFeed::setError(QString text, QString details) {
    updateProperty(*this, m_error, FailureWords::Said{std::move(text), std::move(details)},
                   &SmsFeed::smsErrorChanged);
}

bool SmsFeed::watching() const {
    return m_watch->enabled();
}

void SmsFeed::setWatching(bool on) {
    m_watch->setEnabled(on);
}

SmsFeed::~SmsFeed() {
    // The scope's QPointer still sees the feed while this destructor runs, so the new generation
    // is what stops a load resumed here.
    cancelLoad();
}

void SmsFeed::cancelLoad() {
    // A load resumed by the cancellation finds a new generation and leaves everything alone.
    m_generation = QUuid::createUuid();
    // m_task is emptied before the cancel, so code that runs during it finds no task to cancel
    // again.
    if (const auto task = std::exchange(m_task, std::nullopt))
        task->cancel();
}

int SmsFeed::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant SmsFeed::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const SmsMessage& message = m_messages.at(index.row());
    switch (role) {
    case MessageRole:
        return QVariant::fromValue(message);
    case CopiedRole:
        return m_copies.value(message.id).text;
    case RefusedRole:
        return m_copies.value(message.id).refused;
    default:
        return {};
    }
}

QHash<int, QByteArray> SmsFeed::roleNames() const {
    return {{MessageRole, "message"}, {CopiedRole, "copied"}, {RefusedRole, "refused"}};
}

void SmsFeed::noteCopy(int row, const QString& text, bool taken) {
    if (row < 0 || row >= count())
        return;
    // Keyed by message id, not row, so the outcome stays with its card when newer messages shift
    // the rows.
    m_copies.insert(m_messages.at(row).id, Copy{taken ? text : QString(), !taken});
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed, {CopiedRole, RefusedRole});
}

void SmsFeed::replaceMessages(QList<SmsMessage> messages) {
    if (messages == m_messages)
        return;
    beginResetModel();
    m_messages = std::move(messages);
    // A card that leaves the list forgets what was copied from it.
    QSet<qint64> listed;
    for (const SmsMessage& message : std::as_const(m_messages))
        listed.insert(message.id);
    m_copies.removeIf([&](const auto& copy) { return !listed.contains(copy.key()); });
    endResetModel();
    emit countChanged();
}

void SmsFeed::appendMessages(const QList<SmsMessage>& page) {
    QSet<qint64> listed;
    for (const SmsMessage& message : std::as_const(m_messages))
        listed.insert(message.id);
    QList<SmsMessage> added;
    for (const SmsMessage& message : page) {
        // Pages may overlap: with 50 rows listed, a page of 20 that repeats 2 of them adds 18, as
        // rows 50 to 67.
        if (!listed.contains(message.id))
            added.append(message);
    }
    if (added.isEmpty())
        return;
    beginInsertRows({}, count(), count() + int(added.size()) - 1);
    m_messages.append(std::move(added));
    endInsertRows();
    emit countChanged();
}

void SmsFeed::mergeNewest(const SmsPage& page) {
    if (!m_open || page.items.isEmpty())
        return;
    QSet<qint64> listed;
    for (const SmsMessage& message : std::as_const(m_messages))
        listed.insert(message.id);
    QList<SmsMessage> added;
    bool reaches = false;
    // Relies on newest-first order: everything before the first listed message is new. With 7, 6,
    // 5 listed, a page of 9, 8, 7, 6 adds 9 and 8 as rows 0 and 1. The list's old end stays, so
    // m_more does too.
    for (const SmsMessage& message : page.items) {
        if (listed.contains(message.id)) {
            reaches = true;
            break;
        }
        added.append(message);
    }
    if (!reaches) {
        // Nothing listed yet, or more new messages than one page: the list starts anew.
        replaceMessages(page.items);
        setMore(page.more);
        return;
    }
    if (added.isEmpty())
        return;
    beginInsertRows({}, 0, int(added.size()) - 1);
    m_messages = added + m_messages;
    endInsertRows();
    emit countChanged();
}

void SmsFeed::refreshSms() {
    m_open = true;
    fetch(Load::refresh);
}

void SmsFeed::loadOlderSms() {
    fetch(Load::older);
}

void SmsFeed::fetch(Load load) {
    if (!m_session.client() || !m_session.paired() || m_busy)
        return;
    if (load == Load::older && !m_more)
        return;
    // Without a cursor the newest page is asked for; otherwise the last row is the oldest message
    // listed.
    std::optional<SmsMessage> cursor;
    if (load == Load::older && !m_messages.isEmpty())
        cursor = m_messages.last();
    TaskScope scope = TaskScope::start(*this, m_generation, m_task, &SmsFeed::setBusy);
    setError({});
    // A QCoro task starts at once and runs on when its Task is dropped, so run takes its arguments
    // by value and relies on the scope to learn whether the feed still exists.
    run(load, cursor, std::move(scope), m_session.client());
}

QCoro::Task<void> SmsFeed::run(Load load, std::optional<SmsMessage> cursor, TaskScope scope,
                               PhoneClient* client) {
    std::exception_ptr error;
    try {
        SmsPage page = co_await client->smsPage(cursor, scope.token());
        // Must come before any use of the feed, which may be gone after the wait. A cancelled load
        // throws here and lands in the catch below.
        if (!scope.mayGoOn())
            co_return;
        if (load == Load::refresh)
            replaceMessages(std::move(page.items));
        else
            appendMessages(page.items);
        setMore(page.more);
        setBusy(false);
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    if (!scope.isCurrent())
        co_return;
    // Refused access empties the list; after other failures the messages already loaded stay.
    if (isAccessRefused(error)) {
        replaceMessages({});
        setMore(false);
    }
    if (isTokenRefused(error))
        m_session.report(error);
    if (!isCancellation(error)) {
        FailureWords::Said said = FailureWords::of(error);
        setError(std::move(said.words), std::move(said.details));
    }
    // `report` may have let a view select another phone, which starts a new feed.
    if (scope.isCurrent())
        setBusy(false);
}

void SmsFeed::clearSms() {
    // Pages from the watch are ignored from here until refreshSms opens the list again.
    m_open = false;
    cancelLoad();
    replaceMessages({});
    // The cancelled load is outdated and no longer resets the flag, and fetch would refuse every
    // later load while it is set.
    setBusy(false);
    setMore(false);
    setError({});
}
