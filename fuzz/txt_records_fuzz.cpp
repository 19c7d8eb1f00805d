// The TXT record rules on any record data: a phone is listed only with an id, a fingerprint of 64
// hex digits and a port, and its texts are valid UTF-16.
#include "FuzzSupport.h"

#include "protocol/DiscoveryBackend.h"
#include "protocol/PhoneDiscovery.h"

#include <QList>
#include <algorithm>

namespace {

class QuietBackend : public DiscoveryBackend {
public:
    void startBrowsing(DiscoverySink&, const QString&, const QString&) override {}
    void resolve(ServiceHandle, int) override {}
    void stopHandle(ServiceHandle) override {}
    void stopResolving(ServiceHandle) override {}
    void stopBrowsing() override {}
};

bool isHex(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

// The first byte picks the port (0 and negative included) and whether the record comes twice,
// under two handles, the second time with its strings in another order of arrival.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const qint64 port = qint64(data[0] & 0x7f) - 8;
    const bool twice = data[0] & 0x80;
    const QByteArray txt = fuzz::bytes(data + 1, size - 1);

    QList<Phone> listed;
    PhoneDiscovery discovery(std::make_unique<QuietBackend>());
    QObject::connect(&discovery, &PhoneDiscovery::changed,
                     [&](const QList<Phone>& phones) { listed = phones; });
    discovery.serviceFound(1, {QStringLiteral("Orrila Pixel"), QStringLiteral("_orrila._tcp"),
                               QStringLiteral("local")});
    discovery.addressResolved(1, QStringLiteral("pixel.local"), port, txt);
    if (twice) {
        discovery.serviceFound(2, {QStringLiteral("Orrila Other"), QStringLiteral("_orrila._tcp"),
                                   QStringLiteral("local")});
        discovery.addressResolved(2, QStringLiteral("other.local"), port, txt.mid(txt.size() / 2));
    }
    fuzz::require(listed.size() <= 2, "at most one phone per resolved service");
    for (const Phone& phone : listed) {
        fuzz::require(phone.port > 0, "a listed phone has a port");
        fuzz::require(phone.fingerprint.size() == 64 &&
                          std::all_of(phone.fingerprint.cbegin(), phone.fingerprint.cend(), isHex),
                      "a listed phone has a fingerprint of 64 hex digits");
        fuzz::require(phone.id.isValidUtf16() && phone.name.isValidUtf16() &&
                          (!phone.model || phone.model->isValidUtf16()),
                      "a listed phone's texts are valid");
        fuzz::require(!phone.name.isEmpty(), "a listed phone has a name");
    }
    return 0;
}
