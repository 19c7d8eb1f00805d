#include "model/SmsFeed.h"

#include "model/PhoneSession.h"
#include "protocol/Errors.h"
#include "protocol/PhoneClient.h"

#include <QSet>

namespace {
bool isForbidden(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const MediaFailure& failure) {
        return failure.kind() == MediaFailure::Kind::server && failure.status() == 403;
    } catch (...) {
        return false;
    }
}
} // namespace

SmsFeed::SmsFeed(PhoneSession& session, QObject* parent) : QObject(parent), m_session(session) {
    connect(&session, &PhoneSession::tokenRefused, this, &SmsFeed::clearSms);
}

SmsFeed::~SmsFeed() {
    // A load resumed by the cancellation finds a new generation and leaves everything alone.
    m_generation = QUuid::createUuid();
    if (m_task)
        m_task->cancel();
}

QVariantList SmsFeed::messageValues() const {
    QVariantList values;
    values.reserve(m_messages.size());
    for (const SmsMessage& message : m_messages)
        values.append(QVariant::fromValue(message));
    return values;
}

void SmsFeed::refreshSms() {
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
    std::optional<SmsMessage> cursor;
    if (load == Load::older && !m_messages.isEmpty())
        cursor = m_messages.last();
    TaskScope scope = TaskScope::start(*this, m_generation, m_task, &SmsFeed::setBusy);
    setError({});
    run(load, cursor, std::move(scope), m_session.client());
}

QCoro::Task<void> SmsFeed::run(Load load, std::optional<SmsMessage> cursor, TaskScope scope,
                               PhoneClient* client) {
    std::exception_ptr error;
    try {
        SmsPage page = co_await client->smsPage(cursor, scope.token());
        if (!scope.resumed())
            co_return;
        if (load == Load::refresh) {
            setMessages(std::move(page.items));
        } else {
            QSet<qint64> listed;
            for (const SmsMessage& message : std::as_const(m_messages))
                listed.insert(message.id);
            QList<SmsMessage> merged = m_messages;
            for (const SmsMessage& message : std::as_const(page.items)) {
                if (!listed.contains(message.id))
                    merged.append(message);
            }
            setMessages(std::move(merged));
        }
        setMore(page.more);
        setBusy(false);
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    if (!scope.isCurrent())
        co_return;
    if (isForbidden(error)) {
        setMessages({});
        setMore(false);
    }
    if (isUnauthorized(error))
        m_session.report(error);
    if (!isCancellation(error))
        setError(describe(error));
    // `report` may have let a view select another phone, which starts a new feed.
    if (scope.isCurrent())
        setBusy(false);
}

void SmsFeed::clearSms() {
    m_generation = QUuid::createUuid();
    if (const auto task = std::exchange(m_task, std::nullopt))
        task->cancel();
    setMessages({});
    setBusy(false);
    setMore(false);
    setError({});
}
