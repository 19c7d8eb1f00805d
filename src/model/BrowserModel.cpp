#include "model/BrowserModel.h"

#include "model/DownloadTask.h"
#include "model/ThumbnailCache.h"
#include "platform/PlatformServices.h"
#include "protocol/Errors.h"
#include "protocol/PhoneClient.h"
#include "protocol/PhoneDiscovery.h"
#include "store/OriginalStore.h"
#include "text/Text.h"

#include <algorithm>

namespace {
const QString sharingRestarted =
    QStringLiteral("Sharing restarted. Enter the code shown on your phone.");
const QString phoneUnavailable =
    QStringLiteral("Phone unavailable. Open Orrila on your phone to reconnect.");
} // namespace

BrowserModel::BrowserModel(QObject* parent)
    : BrowserModel(std::make_unique<OriginalStore>(), {}, {}, {}, parent) {}

BrowserModel::BrowserModel(std::unique_ptr<OriginalStore> originals,
                           std::unique_ptr<PhoneDiscovery> discovery,
                           std::unique_ptr<FileManager> fileManager,
                           std::unique_ptr<SystemClipboard> clipboard, QObject* parent)
    : QObject(parent),
      m_discovery(discovery ? std::move(discovery)
                            : std::make_unique<PhoneDiscovery>(makeDiscoveryBackend())),
      m_originals(originals ? std::move(originals) : std::make_unique<OriginalStore>()),
      m_fileManager(fileManager ? std::move(fileManager) : makeFileManager()),
      m_clipboard(clipboard ? std::move(clipboard) : makeSystemClipboard()),
      m_images(std::make_unique<ThumbnailCache>(thumbnailCountLimit, thumbnailCostLimit)) {
    connect(m_discovery.get(), &PhoneDiscovery::changed, this, &BrowserModel::phonesListed);
    connect(m_discovery.get(), &PhoneDiscovery::failed, this, &BrowserModel::discoveryFailed);
    m_discovery->start();
}

BrowserModel::~BrowserModel() {
    // Tasks resumed by the cancellations below find new generations and leave everything alone.
    m_selection = QUuid::createUuid();
    m_smsGeneration = QUuid::createUuid();
    if (m_clipboardTask)
        m_clipboardTask->cancel();
    if (m_smsTask)
        m_smsTask->cancel();
    if (m_pageTask)
        m_pageTask->cancel();
    const auto transfers = m_transfers;
    for (const auto& task : transfers)
        task->handle.cancel();
    if (m_client) {
        m_client->close();
        m_client->deleteLater();
        m_client = nullptr;
    }
}

QVariantList BrowserModel::phoneValues() const {
    QVariantList values;
    values.reserve(m_phones.size());
    for (const Phone& phone : m_phones)
        values.append(QVariant::fromValue(phone));
    return values;
}

QVariant BrowserModel::selectedValue() const {
    return m_selected ? QVariant::fromValue(*m_selected) : QVariant();
}

QString BrowserModel::modeText() const {
    if (!m_mode)
        return {};
    return *m_mode == ServingMode::light ? QStringLiteral("light") : QStringLiteral("fast");
}

QVariantList BrowserModel::messageValues() const {
    QVariantList values;
    values.reserve(m_messages.size());
    for (const SmsMessage& message : m_messages)
        values.append(QVariant::fromValue(message));
    return values;
}

void BrowserModel::phonesListed(const QList<Phone>& list) {
    update(m_phones, list, &BrowserModel::phonesChanged);
    if (m_selected) {
        const Phone current = *m_selected;
        const auto sameId = std::find_if(list.begin(), list.end(), [&](const Phone& phone) {
            return Text::equals(phone.id, current.id);
        });
        if (sameId != list.end() && !(*sameId == current)) {
            select(*sameId);
            setMessage(sharingRestarted);
            return;
        }
        const bool present = std::any_of(list.begin(), list.end(), [&](const Phone& phone) {
            return Text::equals(phone.id, current.id) && phone.port == current.port &&
                   Text::equals(phone.fingerprint, current.fingerprint);
        });
        if (!present)
            setMessage(phoneUnavailable);
        return;
    }
    if (list.size() == 1)
        select(list.first());
}

void BrowserModel::discoveryFailed(const QString& text) {
    setMessage(text);
}

void BrowserModel::select(const Phone& phone) {
    const Phone chosen = phone; // `phone` may point into m_phones, which a task could replace
    clearSms();

    if (m_clipboardTask)
        m_clipboardTask->cancel();
    setClipboardStatus({});
    setClipboardBusy(false);

    m_selection = QUuid::createUuid();
    m_trustedFingerprint.clear();
    setRememberedIdentity({});

    if (m_pageTask)
        m_pageTask->cancel();

    const auto transfers = std::exchange(m_transfers, {});
    for (const auto& task : transfers)
        task->handle.cancel();
    if (!m_downloading.isEmpty()) {
        m_downloading.clear();
        emit downloadingChanged();
    }

    if (m_client) {
        m_client->close();
        m_client->deleteLater();
    }
    m_client = new PhoneClient(chosen);

    update(m_selected, std::optional<Phone>(chosen), &BrowserModel::selectedChanged);

    setDragMessageText({});
    setItems({});
    if (!m_cached.isEmpty()) {
        m_cached.clear();
        emit cachedChanged();
    }
    setPaired(false);
    setMore(false);
    setBusy(false);
    setMessage({});

    m_images->clear();
}

void BrowserModel::report(const std::exception_ptr& error) {
    if (isCancellation(error))
        return;
    if (isUnauthorized(error)) {
        setPaired(false);
        setItems({});
        clearSms();
    }
    setMessage(describe(error));
}

void BrowserModel::shutdown() {
    if (m_clipboardTask)
        m_clipboardTask->cancel();
    clearSms();
    m_discovery->stop();
    if (m_pageTask)
        m_pageTask->cancel();
    const auto transfers = m_transfers;
    for (const auto& task : transfers)
        task->handle.cancel();
    if (m_client)
        m_client->close();
}

QString BrowserModel::phoneIdentity() const {
    return m_client->phone().id + QLatin1Char(':') + m_client->phone().fingerprint;
}
