#pragma once

#include "model/TaskHandle.h"
#include "model/TaskScope.h"
#include "sms/SmsMessage.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QUuid>
#include <QVariant>
#include <optional>

class PhoneClient;
class PhoneSession;

// The phone's SMS, newest first, loaded a page at a time while the SMS view is open. Lives in a
// generation of its own: closing the view or selecting another phone clears it.
class SmsFeed : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList messages READ messageValues NOTIFY messagesChanged)
    Q_PROPERTY(bool smsBusy READ smsBusy NOTIFY smsBusyChanged)
    Q_PROPERTY(bool smsMore READ smsMore NOTIFY smsMoreChanged)
    Q_PROPERTY(QString smsError READ smsError NOTIFY smsErrorChanged)

public:
    explicit SmsFeed(PhoneSession& session, QObject* parent = nullptr);
    ~SmsFeed() override;

    [[nodiscard]] const QList<SmsMessage>& messages() const { return m_messages; }
    [[nodiscard]] QVariantList messageValues() const;
    [[nodiscard]] bool smsBusy() const { return m_busy; }
    [[nodiscard]] bool smsMore() const { return m_more; }
    [[nodiscard]] QString smsError() const { return m_error; }

    Q_INVOKABLE void refreshSms();
    Q_INVOKABLE void loadOlderSms();
    // A new generation: the running load is cancelled and the feed emptied.
    Q_INVOKABLE void clearSms();

signals:
    void messagesChanged();
    void smsBusyChanged();
    void smsMoreChanged();
    void smsErrorChanged();

private:
    enum class Load { refresh, older };

    void fetch(Load load);
    QCoro::Task<void> run(Load load, std::optional<SmsMessage> cursor, TaskScope scope,
                          PhoneClient* client);

    template <typename T, typename Signal> void update(T& field, T value, Signal signal) {
        if (field == value)
            return;
        field = std::move(value);
        emit(this->*signal)();
    }
    void setMessages(QList<SmsMessage> messages) {
        update(m_messages, std::move(messages), &SmsFeed::messagesChanged);
    }
    void setBusy(bool busy) { update(m_busy, busy, &SmsFeed::smsBusyChanged); }
    void setMore(bool more) { update(m_more, more, &SmsFeed::smsMoreChanged); }
    void setError(QString text) { update(m_error, std::move(text), &SmsFeed::smsErrorChanged); }

    PhoneSession& m_session;
    QList<SmsMessage> m_messages;
    bool m_busy = false;
    bool m_more = false;
    QString m_error;
    std::optional<TaskHandle> m_task;
    QUuid m_generation = QUuid::createUuid();
};
