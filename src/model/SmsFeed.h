#pragma once

#include "model/FailureWords.h"
#include "model/TaskHandle.h"
#include "model/TaskScope.h"
#include "sms/SmsMessage.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QUuid>
#include <memory>
#include <optional>

class DesktopNotifications;
class PhoneClient;
class PhoneSession;
class SmsWatch;

// The phone's SMS, newest first, loaded a page at a time while the SMS view is open: a list whose
// rows are the messages, each with what the user last copied from its card. An older page is
// announced as inserted rows, a refresh as a reset. Lives in a generation of its own: closing the
// view or selecting another phone clears it. Owns the watch for codes (SmsWatch), whose pages
// add new messages at the top while the view is open.
class SmsFeed : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool smsBusy READ smsBusy NOTIFY smsBusyChanged)
    Q_PROPERTY(bool smsMore READ smsMore NOTIFY smsMoreChanged)
    Q_PROPERTY(QString smsError READ smsError NOTIFY smsErrorChanged)
    // The technical text behind the error, for a bug report; empty when there is none.
    Q_PROPERTY(QString smsErrorDetails READ smsErrorDetails NOTIFY smsErrorChanged)
    // The user's switch for the watch for codes; remembered in the preferences.
    Q_PROPERTY(bool watching READ watching WRITE setWatching NOTIFY watchingChanged)

public:
    enum Role {
        MessageRole = Qt::UserRole + 1,
        // The text last copied from the card; empty when none, or when the clipboard refused it.
        CopiedRole,
        // The last copy from the card did not reach the desktop's clipboard.
        RefusedRole,
    };
    Q_ENUM(Role)

    // Null notifications: the watch only updates the list.
    SmsFeed(PhoneSession& session, std::unique_ptr<DesktopNotifications> notifications,
            QObject* parent = nullptr);
    ~SmsFeed() override;

    [[nodiscard]] SmsWatch* watch() const { return m_watch.get(); }
    [[nodiscard]] bool watching() const;
    void setWatching(bool on);

    [[nodiscard]] const QList<SmsMessage>& messages() const { return m_messages; }
    [[nodiscard]] int count() const { return int(m_messages.size()); }
    [[nodiscard]] bool smsBusy() const { return m_busy; }
    [[nodiscard]] bool smsMore() const { return m_more; }
    [[nodiscard]] QString smsError() const { return m_error.words; }
    [[nodiscard]] QString smsErrorDetails() const { return m_error.details; }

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
    // The newest page as the watch got it: while the view lists messages, those newer than the
    // first listed are added at the top; a page that does not reach the listed ones replaces
    // them, as a refresh would.
    void mergeNewest(const SmsPage& page);

signals:
    void countChanged();
    void smsBusyChanged();
    void smsMoreChanged();
    void smsErrorChanged();
    void watchingChanged();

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

    // The running load ends and finds a new generation (a new selection, the feed cleared).
    void cancelLoad();
    void setBusy(bool busy);
    void setMore(bool more);
    void setError(QString text, QString details = {});

    PhoneSession& m_session;
    QList<SmsMessage> m_messages;
    // By message id; only ids of listed messages.
    QHash<qint64, Copy> m_copies;
    bool m_busy = false;
    bool m_more = false;
    FailureWords::Said m_error;
    std::optional<TaskHandle> m_task;
    QUuid m_generation = QUuid::createUuid();
    // The view asked for the list and has not cleared it since.
    bool m_open = false;
    // Last, so it goes first: it reads the feed.
    std::unique_ptr<SmsWatch> m_watch;
};
