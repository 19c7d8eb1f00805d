#pragma once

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
#include <memory>
#include <optional>

class FileManager;
class OriginalStore;
class PhoneClient;
class PhoneDiscovery;
class SystemClipboard;
class TaskHandle;
class DownloadTask;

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

private:
    // Private state and helpers are the implementation's; see BrowserModel*.cpp.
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
};
