#include "protocol/PhoneDiscovery.h"

#include "protocol/Protocol.h"
#include "text/PlatformWords.h"
#include "text/Text.h"

#include <QStringDecoder>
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
    m_services.clear();
    m_resolved.clear();
}

void PhoneDiscovery::serviceFound(ServiceHandle handle, const ServiceName& service) {
    m_services.append({handle, service});
    m_backend->resolve(handle, resolveTimeoutMs);
}

void PhoneDiscovery::serviceRemoved(const ServiceName& service) {
    QList<ServiceHandle> gone;
    for (const auto& [handle, name] : std::as_const(m_services)) {
        if (name == service)
            gone.append(handle);
    }
    for (const ServiceHandle handle : std::as_const(gone)) {
        m_resolved.remove(handle);
        m_backend->stopHandle(handle);
    }
    m_services.removeIf([&](const auto& entry) { return gone.contains(entry.first); });
    publish();
}

void PhoneDiscovery::searchNotStarted() {
    emit failed(failureText);
}

void PhoneDiscovery::addressResolved(ServiceHandle handle, const std::optional<QString>& host,
                                     qint64 port, const std::optional<QByteArray>& txt) {
    // A late result for a handle already removed or stopped must not bring its phone back.
    const auto service = std::find_if(m_services.cbegin(), m_services.cend(),
                                      [&](const auto& entry) { return entry.first == handle; });
    if (service == m_services.cend() || !txt || !host)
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
                     : QString(service->second.name).remove(QStringLiteral("Orrila "));
    phone.host = *host;
    phone.port = port;
    phone.fingerprint = *fingerprint;
    phone.model = textValue(map, "model");

    m_resolved.insert(handle, phone);
    publish();
}

void PhoneDiscovery::publish() {
    // One phone per id (ids compare as canonically equivalent text); walking the services in the
    // order found keeps the result stable, and the latest found service of an id wins.
    QList<Phone> phones;
    QHash<QString, qsizetype> byId;
    for (const auto& [handle, name] : std::as_const(m_services)) {
        const auto it = m_resolved.constFind(handle);
        if (it == m_resolved.cend())
            continue;
        const QString key = it->id.normalized(QString::NormalizationForm_C);
        const auto slot = byId.constFind(key);
        if (slot == byId.cend()) {
            byId.insert(key, phones.size());
            phones.append(*it);
        } else {
            phones[*slot] = *it;
        }
    }
    std::stable_sort(phones.begin(), phones.end(),
                     [](const Phone& a, const Phone& b) { return Text::less(a.name, b.name); });
    emit changed(phones);
}
