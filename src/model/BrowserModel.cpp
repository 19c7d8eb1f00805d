#include "model/BrowserModel.h"

#include "model/PhoneIdentities.h"
#include "model/SmsWatch.h"
#include "platform/PlatformServices.h"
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
    : BrowserModel(std::make_unique<OriginalStore>(), {}, {}, {}, {}, {}, parent) {}

BrowserModel::BrowserModel(std::unique_ptr<OriginalStore> originals,
                           std::unique_ptr<PhoneDiscovery> discovery,
                           std::unique_ptr<FileManager> fileManager,
                           std::unique_ptr<SystemClipboard> clipboard,
                           std::unique_ptr<DesktopNotifications> notifications,
                           std::unique_ptr<TokenVault> vault, QObject* parent)
    : QObject(parent), m_session(std::make_unique<PhoneSession>(std::move(vault), this)),
      m_media(std::make_unique<MediaListing>(*m_session, this)),
      m_originals(std::make_unique<Originals>(
          *m_session, *m_media,
          originals ? std::move(originals) : std::make_unique<OriginalStore>(),
          fileManager ? std::move(fileManager) : makeFileManager(), this)),
      m_thumbnails(std::make_unique<Thumbnails>(*m_session, this)),
      m_sms(std::make_unique<SmsFeed>(
          *m_session, notifications ? std::move(notifications) : makeDesktopNotifications(), this)),
      m_clipboard(std::make_unique<ClipboardTransfer>(
          *m_session, clipboard ? std::move(clipboard) : makeSystemClipboard(), this)),
      m_drag(std::make_unique<DragHints>(*m_session, this)),
      m_selection(std::make_unique<MediaSelection>(*m_session, this)),
      m_batch(
          std::make_unique<BatchDownload>(*m_media, *m_originals, *m_selection, *m_session, this)),
      m_discovery(discovery ? std::move(discovery)
                            : std::make_unique<PhoneDiscovery>(makeDiscoveryBackend())),
      m_byAddress(std::make_unique<PhoneByAddress>(
          *m_discovery, [] { return makeServiceQuery(); }, this)) {
    // With the services, what the window system needs of the application for drags and the
    // clipboard.
    installPlatformGuards();
    connect(m_discovery.get(), &PhoneDiscovery::changed, this, &BrowserModel::phonesListed);
    connect(m_discovery.get(), &PhoneDiscovery::failed, this, &BrowserModel::discoveryFailed);
    connect(m_discovery.get(), &PhoneDiscovery::resumed, this, &BrowserModel::discoveryResumed);
    connect(m_sms->watch(), &SmsWatch::codeChosen, m_clipboard.get(),
            &ClipboardTransfer::copyCodeFromNote);
    connect(m_clipboard.get(), &ClipboardTransfer::codeNotCopied, m_sms->watch(),
            &SmsWatch::noteNotCopied);
    connect(m_media.get(), &MediaListing::itemsChanged, this, &BrowserModel::itemsListed);
    connect(m_byAddress.get(), &PhoneByAddress::reached, this, [this](const Phone& phone) {
        const auto& selected = m_session->selected();
        if (!selected || !(*selected == phone))
            select(phone);
    });
    m_discovery->start();
    m_byAddress->start();
}

BrowserModel::~BrowserModel() {
    // The order things go in: the session's exchange first (its task may be the listing's),
    // then each feature with the tasks it cancels as it goes, which find a new selection and
    // leave everything alone, then the session they all use.
    m_session->endSelection();
}

IdentityClaims::Verdict BrowserModel::verdictFor(const QString& id) const {
    QList<Phone> claims;
    for (const Phone& phone : m_claims) {
        if (Text::equals(phone.id, id))
            claims.append(phone);
    }
    if (claims.isEmpty())
        return {};
    const auto& selected = m_session->selected();
    const QString current =
        selected && Text::equals(selected->id, id) ? selected->fingerprint : QString();
    return IdentityClaims::judge(claims, PhoneIdentities::remembered(id), current);
}

QList<Phone> BrowserModel::onePerId(const QList<Phone>& list) const {
    // Ids compare as canonically equivalent text; a flood lists hundreds, once per change.
    QHash<QString, QList<Phone>> claims;
    QStringList ids;
    for (const Phone& phone : list) {
        const QString id = phone.id.normalized(QString::NormalizationForm_C);
        auto slot = claims.find(id);
        if (slot == claims.end()) {
            ids.append(id);
            slot = claims.insert(id, {});
        }
        slot->append(phone);
    }
    QList<Phone> phones;
    phones.reserve(ids.size());
    for (const QString& id : ids) {
        const QList<Phone>& rivals = claims[id];
        // Rival identities are one entry, the one judged; listings of one identity stay as
        // they came.
        if (IdentityClaims::identities(rivals) > 1)
            phones.append(rivals.at(verdictFor(id).chosen));
        else
            phones.append(rivals);
    }
    return phones;
}

void BrowserModel::judgeSelected() {
    const auto& selected = m_session->selected();
    if (!selected)
        return;
    const auto known = PhoneIdentities::remembered(selected->id);
    m_session->setStanding(verdictFor(selected->id).standing, known.value_or(QString()));
}

void BrowserModel::phonesListed(const QList<Phone>& claims) {
    m_claims = claims;
    m_byAddress->setListed(claims);
    const QList<Phone> list = onePerId(claims);
    m_session->setPhones(list);
    m_sms->watch()->setPhoneAvailable(m_session->reachable());
    if (const auto& selected = m_session->selected()) {
        const Phone current = *selected;
        const auto sameId = std::find_if(list.begin(), list.end(), [&](const Phone& phone) {
            return Text::equals(phone.id, current.id);
        });
        if (sameId != list.end()) {
            const IdentityClaims::Standing standing = verdictFor(current.id).standing;
            if (!(*sameId == current)) {
                select(*sameId);
                // A changed identity is said first, before any code is typed.
                if (standing == IdentityClaims::Standing::clear && !m_session->identityRefused())
                    m_session->setMessage(sharingRestarted);
                return;
            }
            // Found at another of its addresses (a place went, or a preferred one came): the
            // same phone, reached there from now on.
            if (sameId->address != current.address)
                m_session->followAddress(sameId->address);
            // A rival that comes up while a pairing runs may be where the code goes: the
            // selection starts afresh, and nothing of it goes on.
            if (IdentityClaims::refuses(standing) && standing != m_session->standing() &&
                (m_session->busy() || m_session->paired())) {
                select(*sameId);
                return;
            }
            judgeSelected();
        }
        if (!m_session->reachable())
            m_session->setMessage(phoneUnavailable);
        else if (m_session->identityRefused() && m_session->message() == phoneUnavailable)
            m_session->refuseChangedIdentity(); // back: the refusal is what holds again
        return;
    }
    if (list.size() == 1)
        select(list.first());
}

void BrowserModel::discoveryFailed(const QString& text) {
    // Kept so that discoveryResumed() can tell this text from a message set elsewhere.
    m_discoveryFailure = text;
    m_session->setMessage(text);
}

void BrowserModel::discoveryResumed() {
    // The failure no longer holds; any other message stays.
    if (!m_discoveryFailure.isEmpty() && m_session->message() == m_discoveryFailure)
        m_session->setMessage({});
    m_discoveryFailure.clear();
}

void BrowserModel::itemsListed() {
    // With no selection and no focus there is nothing to prune, which saves building a set of
    // every listed id.
    if (m_selection->count() == 0 && m_selection->focus() < 0)
        return;
    QSet<qint64> listed;
    for (const Media& media : m_media->items())
        listed.insert(media.id);
    m_selection->keepOnly(listed);
}

void BrowserModel::select(const Phone& phone) {
    const Phone chosen = phone; // `phone` may point into the phone list, which a task could replace
    // Each feature resets itself from the session's signals: it cancels its tasks as the old
    // selection ends (after the session's exchange) and clears what it showed once the new
    // client is in place.
    m_session->beginSelection();
    m_session->useClientFor(chosen);
    judgeSelected();
    // A changed identity is refused at once: nothing to type a code for until the user decides.
    if (!IdentityClaims::refuses(m_session->standing()))
        m_session->refuseChangedIdentity();
    // A kept token is tried first, once the claim to the id is judged.
    m_session->resumePairing();
}

void BrowserModel::forgetSelectedPhone() {
    if (!m_session->selected())
        return;
    const Phone phone = *m_session->selected();
    PhoneIdentities::forget(phone.id);
    // Removed before the new selection looks for a token: the vault answers in order.
    m_session->memory()->forget(phone.id);
    select(phone);
}

void BrowserModel::shutdown() {
    m_sms->watch()->shutdown();
    m_clipboard->cancel();
    m_sms->clearSms();
    m_byAddress->stop();
    m_discovery->stop();
    m_session->cancelExchange();
    m_batch->reset();
    m_media->shutdown();
    m_originals->shutdown();
    if (m_session->client())
        m_session->client()->close();
}
