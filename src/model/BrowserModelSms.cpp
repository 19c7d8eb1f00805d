/*
 * Loads the phone's messages page by page, either replacing the list or adding older ones to its
 * end. Both commands pass through one guarded start, so a single load runs at a time. The feed has
 * its own generation, which clearSms() renews to make a running load drop its result.
 */
#include "model/BrowserModel.h"

#include "protocol/Errors.h"
#include "protocol/PhoneClient.h"

namespace {
// Rethrows to reach the exception's type, so the pointer must not be null.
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

void BrowserModel::refreshSms() {
    fetchSms(SmsLoad::refresh);
}

void BrowserModel::loadOlderSms() {
    fetchSms(SmsLoad::older);
}

void BrowserModel::fetchSms(SmsLoad load) {
    if (!m_client || !m_paired || m_smsBusy)
        return;
    if (load == SmsLoad::older && !m_smsMore)
        return;
    // The last listed message marks where the older page begins; without one, the request starts
    // from the newest page.
    std::optional<SmsMessage> cursor;
    if (load == SmsLoad::older && !m_messages.isEmpty())
        cursor = m_messages.last();
    TaskScope scope =
        TaskScope::start(*this, m_smsGeneration, m_smsTask, &BrowserModel::setSmsBusy);
    setSmsError({});
    runSms(load, cursor, std::move(scope), m_client);
}

QCoro::Task<void> BrowserModel::runSms(SmsLoad load, std::optional<SmsMessage> cursor,
                                       TaskScope scope, PhoneClient* client) {
    std::exception_ptr error;
    try {
        SmsPage page = co_await client->smsPage(cursor, scope.token());
        if (!scope.resumed())
            co_return;
        if (load == SmsLoad::refresh) {
            setMessages(std::move(page.items));
        } else {
            // Holds only ids listed before this page: with 9, 8, 7 listed, a page of 7, 6 gives 9,
            // 8, 7, 6. Repeats within the page itself stay.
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
        setSmsMore(page.more);
        setSmsBusy(false);
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    if (!scope.isCurrent())
        co_return;
    // A 403 empties the list, and without more to load only a refresh can ask again.
    if (isForbidden(error)) {
        setMessages({});
        setSmsMore(false);
    }
    if (isUnauthorized(error))
        report(error);
    if (!isCancellation(error))
        setSmsError(describe(error));
    // `report` may have let a view select another phone, which starts a new feed.
    if (scope.isCurrent())
        setSmsBusy(false);
}

void BrowserModel::clearSms() {
    // Renewed before the cancellation, so the resumed load is outdated and cannot touch the state
    // cleared below.
    m_smsGeneration = QUuid::createUuid();
    if (const auto task = std::exchange(m_smsTask, std::nullopt))
        task->cancel();
    setMessages({});
    setSmsBusy(false);
    setSmsMore(false);
    setSmsError({});
}
