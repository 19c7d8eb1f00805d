#include "model/BrowserModel.h"

#include "protocol/Errors.h"
#include "protocol/PhoneClient.h"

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
    const QUuid generation = m_smsGeneration;
    std::optional<SmsMessage> cursor;
    if (load == SmsLoad::older && !m_messages.isEmpty())
        cursor = m_messages.last();
    setSmsBusy(true);
    setSmsError({});
    const TaskHandle handle;
    m_smsTask = handle;
    runSms(load, cursor, generation, handle, m_client);
}

QCoro::Task<void> BrowserModel::runSms(SmsLoad load, std::optional<SmsMessage> cursor,
                                       QUuid generation, TaskHandle handle, PhoneClient* client) {
    const QPointer<BrowserModel> self(this);
    std::exception_ptr error;
    try {
        SmsPage page = co_await client->smsPage(cursor, handle.token());
        if (handle.isCancelled())
            throw TaskCancelled();
        if (!self || m_smsGeneration != generation)
            co_return;
        if (load == SmsLoad::refresh) {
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
        setSmsMore(page.more);
        setSmsBusy(false);
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    if (!self || m_smsGeneration != generation)
        co_return;
    if (isForbidden(error)) {
        setMessages({});
        setSmsMore(false);
    }
    if (isUnauthorized(error))
        report(error);
    if (!isCancellation(error))
        setSmsError(describe(error));
    if (m_smsGeneration == generation)
        setSmsBusy(false);
}

void BrowserModel::clearSms() {
    m_smsGeneration = QUuid::createUuid();
    if (const auto task = std::exchange(m_smsTask, std::nullopt))
        task->cancel();
    setMessages({});
    setSmsBusy(false);
    setSmsMore(false);
    setSmsError({});
}
