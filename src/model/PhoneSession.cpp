// The selection, pairing with the phone identity memory (and the user's way to trust a new
// identity), and the status line.
#include "model/PhoneSession.h"

#include "model/FailureWords.h"
#include "model/PhoneIdentities.h"
#include "platform/PlatformServices.h"
#include "platform/ScreenScale.h"
#include "protocol/Errors.h"
#include "protocol/PhoneClient.h"
#include "text/IdentityText.h"
#include "text/Text.h"

#include <algorithm>

namespace {
const QString identityChanged =
    QStringLiteral("This phone\u2019s identity changed. Refusing the connection.");
const QString imitation = QStringLiteral(
    "Another device is imitating this phone\u2019s identity. Refusing the connection.");
} // namespace

PhoneSession::PhoneSession(std::unique_ptr<TokenVault> vault, QObject* parent)
    : QObject(parent),
      m_memory(std::make_unique<PairingMemory>(vault ? std::move(vault) : makeTokenVault(), this)) {
}

PhoneSession::~PhoneSession() {
    // In a model the exchange ended with the selection, before the features went; a pairing of a
    // session on its own ends here, finds a new generation and leaves all alone.
    endSelection();
    if (m_client) {
        m_client->close();
        m_client->deleteLater();
        m_client = nullptr;
    }
}

QVariantList PhoneSession::phoneValues() const {
    QVariantList values;
    values.reserve(m_phones.size());
    for (const Phone& phone : m_phones)
        values.append(QVariant::fromValue(phone));
    return values;
}

QVariant PhoneSession::selectedValue() const {
    return m_selected ? QVariant::fromValue(*m_selected) : QVariant();
}

QString PhoneSession::modeText() const {
    if (!m_mode)
        return {};
    return *m_mode == ServingMode::light ? QStringLiteral("light") : QStringLiteral("fast");
}

// Needs a selected phone, because the client is used without a null check.
QString PhoneSession::phoneIdentity() const {
    return m_client->phone().id + QLatin1Char(':') + m_client->phone().fingerprint;
}

void PhoneSession::setPhones(const QList<Phone>& phones) {
    if (updateProperty(*this, m_phones, phones, &PhoneSession::phonesChanged))
        emit reachableChanged();
}

bool PhoneSession::reachable() const {
    if (!m_selected)
        return false;
    return std::any_of(m_phones.begin(), m_phones.end(), [&](const Phone& phone) {
        return Text::equals(phone.id, m_selected->id) && phone.port == m_selected->port &&
               Text::equals(phone.fingerprint, m_selected->fingerprint);
    });
}

void PhoneSession::setMessage(QString text) {
    show(std::move(text), {}, false);
}

void PhoneSession::show(QString text, QString details, bool fromPairing) {
    if (text == m_message && details == m_messageDetails && fromPairing == m_messageFromPairing)
        return;
    m_message = std::move(text);
    m_messageDetails = std::move(details);
    m_messageFromPairing = fromPairing && !m_message.isEmpty();
    emit messageChanged();
}

void PhoneSession::report(const std::exception_ptr& error) {
    report(error, false);
}

void PhoneSession::report(const std::exception_ptr& error, bool fromPairing) {
    if (isCancellation(error))
        return;
    if (isTokenRefused(error)) {
        setPaired(false);
        // A token kept for the phone is no better.
        if (m_client)
            m_memory->forget(m_client->phone().id);
        emit tokenRefused();
    }
    FailureWords::Said said = FailureWords::of(error);
    show(std::move(said.words), std::move(said.details), fromPairing);
}

void PhoneSession::clearPairingError() {
    // A refused identity stays said: typing changes nothing about it.
    if (m_messageFromPairing && !m_identityRefused)
        setMessage({});
}

bool PhoneSession::refuseChangedIdentity() {
    if (!m_client)
        return false;
    const Phone& phone = m_client->phone();
    const auto remembered = PhoneIdentities::remembered(phone.id);
    const bool changed = remembered && !Text::equals(*remembered, phone.fingerprint);
    const bool refused = changed && m_trustedFingerprint != phone.fingerprint;
    setIdentityRefused(refused);
    if (!refused)
        return false;
    if (IdentityText::looksAlike(*remembered, phone.fingerprint)) {
        // Made to show the digits the user saw before: nothing to compare, nothing to trust.
        show(imitation, {}, true);
    } else {
        show(identityChanged, {}, true);
        setRememberedIdentity(*remembered);
    }
    return true;
}

void PhoneSession::pair(const QString& code) {
    if (!m_client || m_busy)
        return;
    if (IdentityClaims::refuses(m_standing)) {
        setMessage(m_claimWarning);
        return;
    }
    if (refuseChangedIdentity())
        return;
    TaskScope scope = startExchange();
    setMessage({});
    runPairing(code, std::move(scope), m_client);
}

void PhoneSession::trustNewIdentity(const QString& fingerprint) {
    // A confirmation that outlived its refusal, or that names another identity than the one now
    // advertised, trusts nothing.
    if (!m_client || m_rememberedIdentity.isEmpty() ||
        fingerprint != m_client->phone().fingerprint ||
        IdentityText::looksAlike(m_rememberedIdentity, fingerprint) ||
        IdentityClaims::refuses(m_standing))
        return;
    m_trustedFingerprint = fingerprint;
    setRememberedIdentity({});
    setIdentityRefused(false);
    setMessage({});
}

QCoro::Task<void> PhoneSession::runPairing(std::optional<QString> code, TaskScope scope,
                                           PhoneClient* client) {
    std::exception_ptr error;
    try {
        if (code) {
            co_await client->pair(*code, scope.token());
            if (!scope.mayGoOn())
                co_return;
            PhoneIdentities::remember(client->phone().id, client->phone().fingerprint);
            m_memory->paired(client->phone(), client->token());
        } else {
            // Tasks are named before they are awaited: GCC 12 destroys some temporaries of a
            // co_await's operand twice.
            QCoro::Task<std::optional<QString>> lookup = m_memory->tokenFor(client->phone());
            const std::optional<QString> token = co_await std::move(lookup);
            if (!scope.mayGoOn())
                co_return;
            if (!token) {
                setBusy(false);
                co_return;
            }
            client->useToken(*token);
        }
        // Asked for before the views of a paired phone are built, so it travels meanwhile. A kept
        // token pairs only once the phone took it, so a refused one shows no grid on the way.
        QCoro::Task<MediaPage> firstPage = client->page(std::nullopt, scope.token());
        if (code)
            setPaired(true);
        const MediaPage page = co_await std::move(firstPage);
        if (!scope.mayGoOn())
            co_return;
        setPaired(true);
        // Where the phone answered, by a code or a kept token: asked there when discovery does
        // not hear it.
        PhoneIdentities::rememberAddress(client->phone().id, client->phone().reachedAt(),
                                         client->phone().port);
        emit firstPageListed(page);
        exchangeServed(page.mode, scope);
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    // Said beside the code field: why this pairing did not go through.
    failed(error, scope, true);
}

void PhoneSession::followAddress(const QString& address) {
    if (!m_selected)
        return;
    m_selected->address = address;
    if (m_client)
        m_client->setAddress(address);
}

void PhoneSession::resumePairing() {
    if (!m_client || m_busy || m_paired || !m_memory->enabled() || m_identityRefused ||
        IdentityClaims::refuses(m_standing))
        return;
    runPairing(std::nullopt, startExchange(), m_client);
}

TaskScope PhoneSession::startExchange() {
    return TaskScope::start(*this, m_selection, m_exchange, &PhoneSession::setBusy);
}

void PhoneSession::exchangeServed(std::optional<ServingMode> mode, const TaskScope& scope) {
    setMode(mode);
    // Asked after setMode, since a slot of modeChanged may have started another selection that now
    // owns `busy`.
    if (scope.isCurrent())
        setBusy(false);
}

void PhoneSession::exchangeFailed(const std::exception_ptr& error, const TaskScope& scope) {
    failed(error, scope, false);
}

void PhoneSession::failed(const std::exception_ptr& error, const TaskScope& scope,
                          bool fromPairing) {
    if (!scope.isCurrent())
        return;
    report(error, fromPairing);
    // Asked again: a view may answer `report`'s signals by selecting another phone, and `busy`
    // then belongs to that selection.
    if (scope.isCurrent())
        setBusy(false);
}

void PhoneSession::beginSelection() {
    // Tasks resumed by the cancellations below find a new selection and leave everything alone.
    m_selection = QUuid::createUuid();
    m_trustedFingerprint.clear();
    setRememberedIdentity({});
    setIdentityRefused(false);
    setStanding(IdentityClaims::Standing::clear, {});
    // The exchange goes first, as it does when the model goes: its task may be a feature's (a
    // page load), which must still be there to hear of it.
    cancelExchange();
    emit selectionEnding();
}

void PhoneSession::setStanding(IdentityClaims::Standing standing, const QString& known) {
    m_standing = standing;
    QString warning = IdentityClaims::warning(standing, known);
    if (warning == m_claimWarning)
        return;
    // The status line shows the warning once as it comes, and loses it as it goes.
    if (!m_claimWarning.isEmpty() && m_message == m_claimWarning)
        setMessage({});
    m_claimWarning = std::move(warning);
    emit claimWarningChanged();
    if (!m_claimWarning.isEmpty())
        setMessage(m_claimWarning);
}

void PhoneSession::endSelection() {
    m_selection = QUuid::createUuid();
    cancelExchange();
}

// Only requests the cancellation; `busy` is left for endExchange or the exchange itself to clear.
void PhoneSession::cancelExchange() {
    if (m_exchange)
        m_exchange->cancel();
}

// The header only forward-declares PhoneClient and so repeats 180 as a literal; this stops the
// build if the two drift apart.
static_assert(PhoneClient::tilePoints == 180);

void PhoneSession::setTilePoints(qreal points) {
    // Written as a negation so that NaN is rejected as well, which `points <= 0` would let
    // through.
    if (!(points > 0) || points == m_tilePoints)
        return;
    m_tilePoints = points;
    if (m_client)
        m_client->setTilePoints(points);
    emit tilePointsChanged();
}

void PhoneSession::useClientFor(const Phone& phone) {
    if (m_client) {
        m_client->close();
        m_client->deleteLater();
    }
    m_client = new PhoneClient(phone);
    m_client->setThumbnailScale(largestScreenScale());
    m_client->setTilePoints(m_tilePoints);
    // Unpaired and idle before anyone hears of the new phone, so no feature (the watch for codes)
    // starts a request on the new client as if it were paired; the cancelled exchange's task
    // left `busy` alone.
    // The selection is in place, unannounced, before then: a view that `paired` brings up (the
    // pairing view) reads the new phone, and never shows the old one as gone.
    const bool changed = !(m_selected && *m_selected == phone);
    m_selected = phone;
    setPaired(false);
    setBusy(false);
    setMessage({});
    if (changed) {
        emit selectedChanged();
        emit reachableChanged();
    }
    // Last: the features clear what they showed with the new client in place, and whatever they
    // report of it stays on the status line.
    emit selectionStarted();
}
