#pragma once

#include "model/TaskHandle.h"
#include "model/TaskScope.h"
#include "sms/SmsMessage.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QUuid>
#include <optional>

class PhoneClient;
class PhoneSession;

// The phone's SMS, newest first, loaded a page at a time while the SMS view is open: a list whose
// rows are the messages, each with what the user last copied from its card. An older page is
// announced as inserted rows, a refresh as a reset. Lives in a generation of its own: closing the
// view or selecting another phone clears it.
class SmsFeed : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool smsBusy READ smsBusy NOTIFY smsBusyChanged)
    Q_PROPERTY(bool smsMore READ smsMore NOTIFY smsMoreChanged)
    Q_PROPERTY(QString smsError READ smsError NOTIFY smsErrorChanged)

public:
    enum Role {
        MessageRole = Qt::UserRole + 1,
        // The text last copied from the card; empty when none, or when the clipboard refused it.
        CopiedRole,
        // The last copy from the card did not reach the desktop's clipboard.
        RefusedRole,
    };
    Q_ENUM(Role)

    explicit SmsFeed(PhoneSession& session, QObject* parent = nullptr);
    ~SmsFeed() override;

    [[nodiscard]] const QList<SmsMessage>& messages() const { return m_messages; }
    [[nodiscard]] int count() const { return int(m_messages.size()); }
    [[nodiscard]] bool smsBusy() const { return m_busy; }
    [[nodiscard]] bool smsMore() const { return m_more; }
    [[nodiscard]] QString smsError() const { return m_error; }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void refreshSms();
    Q_INVOKABLE void loadOlderSms();
    // A new generation: the running load is cancelled and the feed emptied.
    Q_INVOKABLE void clearSms();
    // The user copied `text` from the card in `row`; `taken` tells whether the desktop's clipboard
    // holds it now. The card keeps the outcome while its message is listed.
    Q_INVOKABLE void noteCopy(int row, const QString& text, bool taken);

signals:
    void countChanged();
    void smsBusyChanged();
    void smsMoreChanged();
    void smsErrorChanged();

private:
    enum class Load { refresh, older };
    struct Copy {
        QString text;
        bool refused = false;
    };

    void fetch(Load load);
    QCoro::Task<void> run(Load load, std::optional<SmsMessage> cursor, TaskScope scope,
                          PhoneClient* client);
    void replaceMessages(QList<SmsMessage> messages);
    void appendMessages(const QList<SmsMessage>& page);

    template <typename T, typename Signal> void update(T& field, T value, Signal signal) {
        if (field == value)
            return;
        field = std::move(value);
        emit(this->*signal)();
    }
    void setBusy(bool busy) { update(m_busy, busy, &SmsFeed::smsBusyChanged); }
    void setMore(bool more) { update(m_more, more, &SmsFeed::smsMoreChanged); }
    void setError(QString text) { update(m_error, std::move(text), &SmsFeed::smsErrorChanged); }

    PhoneSession& m_session;
    QList<SmsMessage> m_messages;
    // By message id; only ids of listed messages.
    QHash<qint64, Copy> m_copies;
    bool m_busy = false;
    bool m_more = false;
    QString m_error;
    std::optional<TaskHandle> m_task;
    QUuid m_generation = QUuid::createUuid();
};
