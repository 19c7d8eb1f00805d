#pragma once

#include "model/TaskHandle.h"
#include "model/TaskScope.h"
#include "protocol/Cancellation.h"
#include "protocol/Media.h"
#include "protocol/Phone.h"
#include "sms/SmsMessage.h"

#include <QCache>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <QVariant>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class FileManager;
class OriginalStore;
class PhoneClient;
class PhoneDiscovery;
class SystemClipboard;
class TaskHandle;
class DownloadTask;
class ThumbnailCache;

// The one application model: every piece of state the window shows, and every user command.
// Lives on the main thread; operations return at once and do their waiting in tasks.
class BrowserModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList phones READ phoneValues NOTIFY phonesChanged)
    Q_PROPERTY(QVariant selected READ selectedValue NOTIFY selectedChanged)
    Q_PROPERTY(int itemCount READ itemCount NOTIFY itemsChanged)
    Q_PROPERTY(bool paired READ paired NOTIFY pairedChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool more READ more NOTIFY moreChanged)
    // "", "fast" or "light".
    Q_PROPERTY(QString mode READ modeText NOTIFY modeChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(int downloadingCount READ downloadingCount NOTIFY downloadingChanged)
    Q_PROPERTY(QVariantList messages READ messageValues NOTIFY messagesChanged)
    Q_PROPERTY(bool smsBusy READ smsBusy NOTIFY smsBusyChanged)
    Q_PROPERTY(bool smsMore READ smsMore NOTIFY smsMoreChanged)
    Q_PROPERTY(QString smsError READ smsError NOTIFY smsErrorChanged)
    Q_PROPERTY(QString clipboardStatus READ clipboardStatus NOTIFY clipboardStatusChanged)
    Q_PROPERTY(bool clipboardBusy READ clipboardBusy NOTIFY clipboardBusyChanged)
    Q_PROPERTY(QString dragMessage READ dragMessage NOTIFY dragMessageChanged)
    // While a pairing is refused because the selected phone advertises another identity than the
    // one remembered for it: the remembered fingerprint. Empty otherwise.
    Q_PROPERTY(QString rememberedIdentity READ rememberedIdentity NOTIFY rememberedIdentityChanged)

public:
    enum class DragStatus { preparing, ready, idle };
    Q_ENUM(DragStatus)
    enum class ClipboardAction { send, receive };
    Q_ENUM(ClipboardAction)

    // The application's model: Downloads/Orrila, Avahi discovery, the desktop's file manager and
    // clipboard.
    explicit BrowserModel(QObject* parent = nullptr);
    // Seams for tests and other platforms; a null argument takes the platform's default.
    explicit BrowserModel(std::unique_ptr<OriginalStore> originals,
                          std::unique_ptr<PhoneDiscovery> discovery = {},
                          std::unique_ptr<FileManager> fileManager = {},
                          std::unique_ptr<SystemClipboard> clipboard = {},
                          QObject* parent = nullptr);
    ~BrowserModel() override;

    // Published state.
    [[nodiscard]] const QList<Phone>& phones() const { return m_phones; }
    [[nodiscard]] const std::optional<Phone>& selected() const { return m_selected; }
    [[nodiscard]] const QList<Media>& items() const { return m_items; }
    [[nodiscard]] bool paired() const { return m_paired; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] bool more() const { return m_more; }
    [[nodiscard]] std::optional<ServingMode> mode() const { return m_mode; }
    [[nodiscard]] QString message() const { return m_message; }
    [[nodiscard]] const QHash<qint64, QUrl>& cached() const { return m_cached; }
    [[nodiscard]] const QSet<qint64>& downloading() const { return m_downloading; }
    [[nodiscard]] const QList<SmsMessage>& messages() const { return m_messages; }
    [[nodiscard]] bool smsBusy() const { return m_smsBusy; }
    [[nodiscard]] bool smsMore() const { return m_smsMore; }
    [[nodiscard]] QString smsError() const { return m_smsError; }
    [[nodiscard]] QString clipboardStatus() const { return m_clipboardStatus; }
    [[nodiscard]] bool clipboardBusy() const { return m_clipboardBusy; }
    [[nodiscard]] QString dragMessage() const { return m_dragMessage; }
    [[nodiscard]] QString rememberedIdentity() const { return m_rememberedIdentity; }

    // The same, shaped for QML.
    [[nodiscard]] QVariantList phoneValues() const;
    [[nodiscard]] QVariant selectedValue() const;
    [[nodiscard]] int itemCount() const { return int(m_items.size()); }
    [[nodiscard]] QString modeText() const;
    [[nodiscard]] int downloadingCount() const { return int(m_downloading.size()); }
    [[nodiscard]] QVariantList messageValues() const;
    Q_INVOKABLE [[nodiscard]] bool isDownloading(qint64 id) const {
        return m_downloading.contains(id);
    }
    Q_INVOKABLE [[nodiscard]] bool isCached(qint64 id) const { return m_cached.contains(id); }

    // Commands.
    Q_INVOKABLE void select(const Phone& phone);
    Q_INVOKABLE void pair(const QString& code);
    // The user compared `fingerprint` with the identity the phone shows and trusts it: while the
    // refusal is shown and the selected phone still advertises exactly that, pairings of this
    // selection proceed, and the first that succeeds remembers it in place of the old one.
    Q_INVOKABLE void trustNewIdentity(const QString& fingerprint);
    // Drops the selected phone's remembered identity and selects the phone anew.
    Q_INVOKABLE void forgetSelectedPhone();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void loadPage();
    Q_INVOKABLE void prepare(const Media& media);
    Q_INVOKABLE void reveal(const Media& media);
    Q_INVOKABLE void showDownloads();
    Q_INVOKABLE void setDragStatus(BrowserModel::DragStatus status);
    Q_INVOKABLE void transferClipboard(BrowserModel::ClipboardAction action);
    Q_INVOKABLE void refreshSms();
    Q_INVOKABLE void loadOlderSms();
    Q_INVOKABLE void clearSms();
    void shutdown();

    // The thumbnail of an item, from the cache or the phone; nothing when it cannot be had.
    // Cancelling `cancel` (the tile left the view) aborts the request.
    QCoro::Task<std::optional<QImage>> thumbnail(Media media, CancelToken cancel = {});
    // The original on disk, fetched once however many callers wait. Throws on failure.
    QCoro::Task<QUrl> localFile(Media media);

    // Thumbnail cache bounds: 128 entries fit under the cost limit.
    static constexpr int thumbnailCountLimit = 240;
    static constexpr qint64 thumbnailCostLimit = 33554432;
    static constexpr qint64 thumbnailCost = 262144;

signals:
    void phonesChanged();
    void selectedChanged();
    void itemsChanged();
    void pairedChanged();
    void busyChanged();
    void moreChanged();
    void modeChanged();
    void messageChanged();
    void cachedChanged();
    void downloadingChanged();
    void messagesChanged();
    void smsBusyChanged();
    void smsMoreChanged();
    void smsErrorChanged();
    void clipboardStatusChanged();
    void clipboardBusyChanged();
    void dragMessageChanged();
    void rememberedIdentityChanged();

private:
    friend class BrowserModelTestAccess;

    enum class SmsLoad { refresh, older };

    void phonesListed(const QList<Phone>& list);
    void discoveryFailed(const QString& text);
    void report(const std::exception_ptr& error);
    void fetchSms(SmsLoad load);
    [[nodiscard]] QString phoneIdentity() const;

    QCoro::Task<void> runPairing(QString code, TaskScope scope, PhoneClient* client);
    QCoro::Task<void> runPage(std::optional<Media> cursor, bool replace, TaskScope scope,
                              PhoneClient* client);
    void endPageTaskWithError(const std::exception_ptr& error, const TaskScope& scope);
    QCoro::Task<void> runDownload(std::shared_ptr<DownloadTask> task, PhoneClient* client,
                                  Media media, QUrl destination);
    QCoro::Task<void> runReveal(Media media);
    QCoro::Task<void> runClipboard(ClipboardAction action, QString text, TaskScope scope,
                                   PhoneClient* client);
    QCoro::Task<void> runSms(SmsLoad load, std::optional<SmsMessage> cursor, TaskScope scope,
                             PhoneClient* client);

    // Setters of published state: each emits its signal only when the value really changes.
    template <typename T, typename Signal> void update(T& field, T value, Signal signal) {
        if (field == value)
            return;
        field = std::move(value);
        emit(this->*signal)();
    }
    void setItems(QList<Media> items) {
        update(m_items, std::move(items), &BrowserModel::itemsChanged);
    }
    void setPaired(bool paired) { update(m_paired, paired, &BrowserModel::pairedChanged); }
    void setBusy(bool busy) { update(m_busy, busy, &BrowserModel::busyChanged); }
    void setMore(bool more) { update(m_more, more, &BrowserModel::moreChanged); }
    void setMode(std::optional<ServingMode> mode) {
        update(m_mode, mode, &BrowserModel::modeChanged);
    }
    void setMessage(QString text) {
        if (text == m_message)
            return;
        // The refusal is offered for trust only while its text is the one shown.
        setRememberedIdentity({});
        update(m_message, std::move(text), &BrowserModel::messageChanged);
    }
    void setRememberedIdentity(QString fingerprint) {
        update(m_rememberedIdentity, std::move(fingerprint),
               &BrowserModel::rememberedIdentityChanged);
    }
    void setSmsBusy(bool busy) { update(m_smsBusy, busy, &BrowserModel::smsBusyChanged); }
    void setSmsMore(bool more) { update(m_smsMore, more, &BrowserModel::smsMoreChanged); }
    void setSmsError(QString text) {
        update(m_smsError, std::move(text), &BrowserModel::smsErrorChanged);
    }
    void setMessages(QList<SmsMessage> messages) {
        update(m_messages, std::move(messages), &BrowserModel::messagesChanged);
    }
    void setClipboardStatus(QString text) {
        update(m_clipboardStatus, std::move(text), &BrowserModel::clipboardStatusChanged);
    }
    void setClipboardBusy(bool busy) {
        update(m_clipboardBusy, busy, &BrowserModel::clipboardBusyChanged);
    }
    void setDragMessageText(QString text) {
        update(m_dragMessage, std::move(text), &BrowserModel::dragMessageChanged);
    }

    // Published state.
    QList<Phone> m_phones;
    std::optional<Phone> m_selected;
    QList<Media> m_items;
    bool m_paired = false;
    bool m_busy = false;
    bool m_more = false;
    std::optional<ServingMode> m_mode;
    QString m_message;
    QHash<qint64, QUrl> m_cached;
    QSet<qint64> m_downloading;
    QList<SmsMessage> m_messages;
    bool m_smsBusy = false;
    bool m_smsMore = false;
    QString m_smsError;
    QString m_clipboardStatus;
    bool m_clipboardBusy = false;
    QString m_dragMessage;
    QString m_rememberedIdentity;

    // Owned neighbours. The client is replaced on every selection; the old one is closed and
    // deleted later, never while one of its requests is still being awaited.
    std::unique_ptr<PhoneDiscovery> m_discovery;
    std::unique_ptr<OriginalStore> m_originals;
    std::unique_ptr<FileManager> m_fileManager;
    std::unique_ptr<SystemClipboard> m_clipboard;
    PhoneClient* m_client = nullptr;
    std::unique_ptr<ThumbnailCache> m_images;

    // Tasks and generations.
    std::optional<TaskHandle> m_pageTask;
    std::optional<TaskHandle> m_smsTask;
    std::optional<TaskHandle> m_clipboardTask;
    QHash<qint64, std::shared_ptr<DownloadTask>> m_transfers;
    QUuid m_selection = QUuid::createUuid();
    QUuid m_smsGeneration = QUuid::createUuid();
    // The new identity the user trusted for the current selection; `select` forgets it.
    QString m_trustedFingerprint;

    // Runs right after a finished download was moved into place (tests use it to change the
    // selection at exactly that point).
    std::function<void(qint64 id)> m_originalMoved;
};
