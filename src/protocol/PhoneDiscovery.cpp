#include "protocol/PhoneDiscovery.h"

#include "protocol/Log.h"
#include "protocol/Protocol.h"
#include "text/PlatformWords.h"
#include "text/Text.h"

#include <QStringDecoder>
#include <QTimer>
#include <algorithm>

namespace {

constexpr int resolveTimeoutMs = 10'000;

const QString failureText = PlatformWords::discoveryFailed();

// A key without "=" is present but has no value.
using TxtMap = QHash<QByteArray, std::optional<QByteArray>>;

// DNS TXT data is a run of length-prefixed strings "key=value". A string running past the end
// ends the parse; empty strings and strings starting with "=" carry no key. The first occurrence
// of a key wins, as DNS-SD clients are told to do.
TxtMap parseTxt(const QByteArray& data) {
    TxtMap map;
    qsizetype at = 0;
    while (at < data.size()) {
        const auto length = qsizetype(quint8(data.at(at)));
        ++at;
        if (at + length > data.size())
            break;
        const QByteArray entry = data.mid(at, length);
        at += length;
        const qsizetype equals = entry.indexOf('=');
        const QByteArray key = equals < 0 ? entry : entry.left(equals);
        if (key.isEmpty() || map.contains(key))
            continue;
        map.insert(key, equals < 0 ? std::nullopt : std::optional(entry.mid(equals + 1)));
    }
    return map;
}

// Strict UTF-8: overlong forms, surrogates and truncated sequences are errors, and a leading
// byte order mark stays part of the text.
std::optional<QString> utf8(const std::optional<QByteArray>& bytes) {
    if (!bytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> textValue(const TxtMap& txt, const char* key) {
    const auto it = txt.constFind(QByteArray(key));
    return it == txt.cend() ? std::nullopt : utf8(*it);
}

bool isFingerprint(const QString& text) {
    return text.size() == 64 && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') ||
                      (c >= u'A' && c <= u'F');
           });
}

} // namespace

PhoneDiscovery::PhoneDiscovery(std::unique_ptr<DiscoveryBackend> backend, QObject* parent)
    : QObject(parent), m_backend(std::move(backend)) {}

PhoneDiscovery::~PhoneDiscovery() {
    m_backend->stopBrowsing();
}

void PhoneDiscovery::start() {
    m_backend->startBrowsing(*this, OrrilaProtocol::serviceType, OrrilaProtocol::domain);
}

void PhoneDiscovery::stop() {
    m_backend->stopBrowsing();
    forgetAll();
}

void PhoneDiscovery::forgetAll() {
    m_services.clear();
    m_order.clear();
    m_byName.clear();
}

QString PhoneDiscovery::key(const ServiceName& name) {
    return name.name + QChar(0) + name.type + QChar(0) + name.domain;
}

void PhoneDiscovery::serviceFound(ServiceHandle handle, const ServiceName& service) {
    if (m_services.size() >= maxServices || m_services.contains(handle)) {
        qCDebug(lcDiscovery) << "ignoring a service beyond" << maxServices;
        m_backend->stopHandle(handle);
        return;
    }
    const quint64 order = ++m_found;
    m_services.insert(handle, Service{service, order, std::nullopt, 0});
    m_order.emplace(order, handle);
    m_byName.insert(key(service), handle);
    qCDebug(lcDiscovery) << "found" << handle << service.name;
    m_backend->resolve(handle, resolveTimeoutMs);
}

void PhoneDiscovery::serviceRemoved(const ServiceName& service) {
    // Most recently inserted first: stopped in the order found.
    QList<ServiceHandle> gone = m_byName.values(key(service));
    std::reverse(gone.begin(), gone.end());
    qCDebug(lcDiscovery) << "removed" << service.name << gone;
    m_byName.remove(key(service));
    for (const ServiceHandle handle : gone) {
        const auto it = m_services.constFind(handle);
        if (it == m_services.cend())
            continue;
        m_order.erase(it->order);
        m_services.erase(it);
        m_backend->stopHandle(handle);
    }
    publish();
}

void PhoneDiscovery::searchNotStarted() {
    qCDebug(lcDiscovery) << "the search did not start or broke off";
    // No removal will come for what was listed: nothing of it can be vouched for any more.
    const bool listed =
        std::any_of(m_services.cbegin(), m_services.cend(),
                    [](const Service& service) { return service.phone.has_value(); });
    forgetAll();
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
    if (it == m_services.end())
        return;
    if (it->failures >= maxRetries) {
        qCDebug(lcDiscovery) << "giving up resolving" << handle;
        return;
    }
    ++it->failures;
    const int delay = retryDelayMs * it->failures;
    qCDebug(lcDiscovery) << "resolving" << handle << "again in" << delay << "ms";
    QTimer::singleShot(delay, this, [this, handle, order = it->order] {
        // Only the same service, still followed.
        const auto service = m_services.constFind(handle);
        if (service != m_services.cend() && service->order == order)
            m_backend->resolve(handle, resolveTimeoutMs);
    });
}

void PhoneDiscovery::addressResolved(ServiceHandle handle, const std::optional<QString>& host,
                                     qint64 port, const std::optional<QByteArray>& txt) {
    // A late result for a handle already removed or stopped must not bring its phone back.
    const auto service = m_services.find(handle);
    if (service == m_services.end() || !txt || !host)
        return;
    const TxtMap map = parseTxt(*txt);
    if (map.isEmpty())
        return;
    const auto id = textValue(map, "id");
    if (!id)
        return;
    const auto fingerprint = textValue(map, "fingerprint");
    if (!fingerprint || !isFingerprint(*fingerprint))
        return;
    if (port <= 0)
        return;

    Phone phone;
    phone.id = *id;
    const auto name = textValue(map, "name");
    phone.name = name && !name->isEmpty()
                     ? *name
                     : QString(service->name.name).remove(QStringLiteral("Orrila "));
    phone.host = *host;
    phone.port = port;
    phone.fingerprint = *fingerprint;
    phone.model = textValue(map, "model");
    qCDebug(lcDiscovery) << "resolved" << handle << "fingerprint ending"
                         << phone.fingerprint.right(8);

    service->phone = std::move(phone);
    service->failures = 0;
    publish();
}

void PhoneDiscovery::publish() {
    // One phone per id (ids compare as canonically equivalent text); walking the services in the
    // order found keeps the result stable, and the latest found service of an id wins.
    QList<Phone> phones;
    QHash<QString, qsizetype> byId;
    for (const auto& [order, handle] : m_order) {
        const auto it = m_services.constFind(handle);
        if (it == m_services.cend() || !it->phone)
            continue;
        const Phone& phone = *it->phone;
        const QString id = phone.id.normalized(QString::NormalizationForm_C);
        const auto slot = byId.constFind(id);
        if (slot == byId.cend()) {
            byId.insert(id, phones.size());
            phones.append(phone);
        } else {
            phones[*slot] = phone;
        }
    }
    std::stable_sort(phones.begin(), phones.end(),
                     [](const Phone& a, const Phone& b) { return Text::less(a.name, b.name); });
    emit changed(phones);
}
