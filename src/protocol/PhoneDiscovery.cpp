#include "protocol/PhoneDiscovery.h"

#include "protocol/Log.h"
#include "protocol/Protocol.h"
#include "protocol/ServiceRecord.h"
#include "text/PlatformWords.h"
#include "text/Text.h"

#include <QTimer>
#include <algorithm>

namespace {
const QString failureText = PlatformWords::discoveryFailed();
} // namespace

PhoneDiscovery::PhoneDiscovery(std::unique_ptr<DiscoveryBackend> backend, QObject* parent)
    : QObject(parent), m_backend(std::move(backend)) {
    m_restart.setSingleShot(true);
    m_restart.setInterval(restartDelayMs);
    connect(&m_restart, &QTimer::timeout, this, [this] {
        if (m_missed && m_waiting.empty() && m_tried.empty() && m_browsing)
            restartSearch();
    });
    m_fill.setSingleShot(true);
    m_fill.setInterval(fillDelayMs);
    connect(&m_fill, &QTimer::timeout, this, [this] {
        const bool wasBlind = !m_waiting.empty();
        fillPlaces();
        restartWhenMissed();
        if (wasBlind && m_waiting.empty())
            publish();
    });
    m_carry.setSingleShot(true);
    m_carry.setInterval(resolveTimeoutMs);
    connect(&m_carry, &QTimer::timeout, this, [this] {
        m_carried.clear();
        publish();
    });
}

PhoneDiscovery::~PhoneDiscovery() {
    m_backend->stopBrowsing();
}

void PhoneDiscovery::start() {
    m_browsing = true;
    m_backend->startBrowsing(*this, OrrilaProtocol::serviceType, OrrilaProtocol::domain);
}

void PhoneDiscovery::stop() {
    m_browsing = false;
    m_backend->stopBrowsing();
    forgetAll();
    m_carried.clear();
    m_carry.stop();
}

void PhoneDiscovery::setReached(const QList<Phone>& phones) {
    m_reached = phones;
    publish();
}

bool PhoneDiscovery::heard(const QString& phoneId) const {
    return m_heard.contains(phoneId.normalized(QString::NormalizationForm_C));
}

void PhoneDiscovery::forgetAll() {
    m_services.clear();
    m_followed.clear();
    m_waiting.clear();
    m_tried.clear();
    m_queuedAt.clear();
    m_missed = false;
    m_restart.stop();
    m_fill.stop();
}

void PhoneDiscovery::serviceFound(ServiceHandle handle, const ServiceName& service) {
    if (m_services.contains(handle))
        return;
    const bool room = int(m_followed.size()) < maxServices || freeAPlace();
    Service found;
    found.name = service;
    found.order = ++m_found;
    m_services.insert(handle, std::move(found));
    qCDebug(lcDiscovery) << "found" << handle << service.name;
    if (room)
        follow(handle);
    else
        park(handle);
}

void PhoneDiscovery::follow(ServiceHandle handle) {
    Service& service = m_services[handle];
    if (const auto queued = m_queuedAt.constFind(handle); queued != m_queuedAt.cend()) {
        m_waiting.erase(*queued);
        m_tried.erase(*queued);
        m_queuedAt.erase(queued);
    }
    service.followed = true;
    service.failures = 0;
    service.gaveUp = false;
    m_followed.emplace(service.order, handle);
    m_backend->resolve(handle, resolveTimeoutMs);
}

void PhoneDiscovery::park(ServiceHandle handle) {
    // The first that waits makes every listed phone one that cannot be vouched for as the only
    // one of its id: the model hears it at once.
    const bool wasBlind = !m_waiting.empty() || m_missed || !m_carried.isEmpty();
    Service& service = m_services[handle];
    if (service.followed) {
        m_followed.erase(service.order);
        m_backend->stopResolving(handle);
        service.followed = false;
        // A service that gave up does not answer: its phone goes with its place.
        service.phone.reset();
    }
    const quint64 queued = ++m_queued;
    (service.gaveUp ? m_tried : m_waiting).emplace(queued, handle);
    m_queuedAt.insert(handle, queued);
    if (!wasBlind && !m_waiting.empty())
        publish();
    if (int(m_waiting.size() + m_tried.size()) <= maxWaiting)
        return;
    // The oldest of those already tried goes first: it had its chance.
    auto& queue = m_tried.empty() ? m_waiting : m_tried;
    const ServiceHandle dropped = queue.begin()->second;
    qCDebug(lcDiscovery) << "dropping" << dropped << "beyond" << maxWaiting << "waiting";
    forget(dropped);
    m_missed = true;
}

bool PhoneDiscovery::freeAPlace() {
    for (const auto& [order, handle] : m_followed) {
        if (m_services.value(handle).gaveUp) {
            qCDebug(lcDiscovery) << "making way: " << handle << "gave up";
            park(handle);
            return true;
        }
    }
    return false;
}

void PhoneDiscovery::fillPlaces() {
    while (int(m_followed.size()) < maxServices && !(m_waiting.empty() && m_tried.empty()))
        follow((m_waiting.empty() ? m_tried : m_waiting).begin()->second);
}

void PhoneDiscovery::forget(ServiceHandle handle) {
    const auto it = m_services.constFind(handle);
    if (it == m_services.cend())
        return;
    if (it->followed)
        m_followed.erase(it->order);
    if (const auto queued = m_queuedAt.constFind(handle); queued != m_queuedAt.cend()) {
        m_waiting.erase(*queued);
        m_tried.erase(*queued);
        m_queuedAt.erase(queued);
    }
    m_services.erase(it);
    m_backend->stopHandle(handle);
}

void PhoneDiscovery::serviceRemoved(ServiceHandle handle) {
    // That handle alone: the same phone seen on another interface or protocol stays listed.
    qCDebug(lcDiscovery) << "removed" << handle;
    forget(handle);
    // A flood says goodbye in bursts: what waits is taken up once the burst is through, not
    // resolved one by one just before its own goodbye.
    if (!(m_waiting.empty() && m_tried.empty()) && !m_fill.isActive())
        m_fill.start();
    restartWhenMissed();
    publish();
}

void PhoneDiscovery::restartWhenMissed() {
    if (m_missed && m_waiting.empty() && m_tried.empty())
        m_restart.start();
}

void PhoneDiscovery::restartSearch() {
    qCDebug(lcDiscovery) << "searching again for the services dropped while waiting";
    m_carried = m_listed;
    m_backend->stopBrowsing();
    forgetAll();
    m_carry.start();
    m_backend->startBrowsing(*this, OrrilaProtocol::serviceType, OrrilaProtocol::domain);
}

void PhoneDiscovery::searchNotStarted() {
    qCDebug(lcDiscovery) << "the search did not start or broke off";
    // No removal will come for what was listed: nothing of it can be vouched for any more.
    const bool listed = !m_carried.isEmpty() || std::any_of(m_services.cbegin(), m_services.cend(),
                                                            [](const Service& service) {
                                                                return service.phone.has_value();
                                                            });
    forgetAll();
    m_carried.clear();
    m_carry.stop();
    if (listed)
        publish();
    emit failed(failureText);
}

void PhoneDiscovery::searchResumed() {
    qCDebug(lcDiscovery) << "the search runs again";
    emit resumed();
}

void PhoneDiscovery::resolutionFailed(ServiceHandle handle) {
    const auto it = m_services.find(handle);
    if (it == m_services.end() || !it->followed || it->gaveUp)
        return;
    if (it->failures >= maxRetries) {
        qCDebug(lcDiscovery) << "giving up resolving" << handle;
        it->gaveUp = true;
        // It no longer answers: its phone is not listed, nor does it claim its id any more (a
        // stale record of a phone reset without a goodbye would otherwise be its rival).
        const bool listed = it->phone.has_value();
        it->phone.reset();
        // Its place goes to a service that has not had one yet.
        if (!m_waiting.empty()) {
            park(handle);
            fillPlaces();
        }
        if (listed || !m_waiting.empty())
            publish();
        return;
    }
    ++it->failures;
    const int delay = retryDelayMs * it->failures;
    qCDebug(lcDiscovery) << "resolving" << handle << "again in" << delay << "ms";
    QTimer::singleShot(delay, this, [this, handle, order = it->order] {
        // Only the same service, still followed.
        const auto service = m_services.constFind(handle);
        if (service != m_services.cend() && service->order == order && service->followed)
            m_backend->resolve(handle, resolveTimeoutMs);
    });
}

void PhoneDiscovery::addressResolved(ServiceHandle handle, const std::optional<QString>& host,
                                     const std::optional<QString>& address, qint64 port,
                                     const std::optional<QByteArray>& txt) {
    // A late result for a handle already removed or stopped must not bring its phone back.
    const auto service = m_services.find(handle);
    if (service == m_services.end() || !service->followed || !txt || !host)
        return;
    // The advertised host name, and the address this place resolved to: of the places of one
    // phone (IPv4, IPv6, each interface) the listing takes the address publish() prefers, so it
    // stays as places come and go, and a phone whose name the system cannot resolve (announced
    // only on IPv6 where nss-mdns asks IPv4 alone) is still reached.
    auto phone = phoneFromService(service->name.name, *host, port, *txt);
    if (!phone)
        return;
    phone->address = address.value_or(QString());
    qCDebug(lcDiscovery) << "resolved" << handle << "fingerprint ending"
                         << phone->fingerprint.right(8);

    m_heard.insert(phone->id.normalized(QString::NormalizationForm_C));
    service->phone = std::move(phone);
    service->failures = 0;
    service->gaveUp = false;
    publish();
}

void PhoneDiscovery::publish() {
    // One phone per id and identity (ids compare as canonically equivalent text, fingerprints
    // ignoring the case of their digits), walking the services in the order found: of one
    // identity the latest found service wins. Two identities of one id are rivals: both are
    // listed, marked, for the model to judge.
    struct Claimant {
        const Phone* phone;
        Service* service; // null for a phone carried over from the search before, or reached
    };
    QList<Claimant> claimants;
    for (const Phone& phone : m_reached)
        claimants.append({&phone, nullptr});
    for (const Phone& phone : m_carried)
        claimants.append({&phone, nullptr});
    for (const auto& [order, handle] : m_followed) {
        const auto it = m_services.find(handle);
        if (it->phone)
            claimants.append({&*it->phone, &*it});
    }

    struct Identity {
        QString fingerprint;
        qsizetype claimant;
        // The preferred of the addresses its claimants give.
        QString address;
    };
    QHash<QString, QList<Identity>> byId;
    QStringList ids; // in the order first claimed
    for (qsizetype i = 0; i < claimants.size(); ++i) {
        const Phone& phone = *claimants[i].phone;
        const QString id = phone.id.normalized(QString::NormalizationForm_C);
        const QString fingerprint = phone.fingerprint.toLower();
        auto slot = byId.find(id);
        if (slot == byId.end()) {
            ids.append(id);
            slot = byId.insert(id, {});
        }
        const auto same = std::find_if(slot->begin(), slot->end(), [&](const Identity& identity) {
            return identity.fingerprint == fingerprint;
        });
        if (same == slot->end()) {
            slot->append({fingerprint, i, phone.address});
        } else {
            same->claimant = i;
            same->address = preferredAddress(same->address, phone.address);
        }
    }
    // A flood hides services: another claim may be among those not yet resolved.
    const bool blind = !m_waiting.empty() || m_missed || !m_carried.isEmpty();

    QList<Phone> phones;
    for (const QString& id : ids) {
        const QList<Identity>& identities = byId[id];
        for (const Identity& identity : identities) {
            const Claimant& claimant = claimants[identity.claimant];
            Phone phone = *claimant.phone;
            phone.address = identity.address;
            if (identities.size() > 1) {
                if (claimant.service)
                    claimant.service->contested = true;
                phone.claim = Phone::Claim::contested;
            } else if (claimant.service && claimant.service->contested) {
                phone.claim = Phone::Claim::contested;
            } else if (blind && phone.claim != Phone::Claim::contested) {
                phone.claim = Phone::Claim::unchecked;
            } else if (claimant.service) {
                phone.claim = Phone::Claim::alone;
            }
            phones.append(std::move(phone));
        }
    }
    std::stable_sort(phones.begin(), phones.end(),
                     [](const Phone& a, const Phone& b) { return Text::less(a.name, b.name); });
    m_listed = phones;
    emit changed(phones);
}
