#include "support/MdnsFlood.h"

#include <QNetworkInterface>
#include <QTest>
#include <QVariant>

namespace {
// Services per packet: a few kilobytes, well inside what the daemon reads at once.
constexpr int perPacket = 16;
constexpr int packetSpacingMs = 4;
const QHostAddress group(QStringLiteral("224.0.0.251"));
constexpr quint16 mdnsPort = 5353;
constexpr quint16 typePtr = 12;
constexpr quint16 typeTxt = 16;
constexpr quint16 typeSrv = 33;
constexpr quint16 typeA = 1;
constexpr quint16 classIn = 1;
// Unique records replace what a cache holds for them.
constexpr quint16 cacheFlush = 0x8000;

void put16(QByteArray& out, quint16 value) {
    out.append(char(value >> 8)).append(char(value & 0xff));
}
void put32(QByteArray& out, quint32 value) {
    put16(out, quint16(value >> 16));
    put16(out, quint16(value & 0xffff));
}
// A name as labels, uncompressed.
QByteArray name(const QList<QByteArray>& labels) {
    QByteArray out;
    for (const QByteArray& label : labels)
        out.append(char(label.size())).append(label);
    out.append('\0');
    return out;
}
void record(QByteArray& out, const QByteArray& owner, quint16 type, quint16 klass, quint32 ttl,
            const QByteArray& data) {
    out.append(owner);
    put16(out, type);
    put16(out, klass);
    put32(out, ttl);
    put16(out, quint16(data.size()));
    out.append(data);
}
} // namespace

MdnsFlood::MdnsFlood(QString prefix, int count, QString fingerprint)
    : m_prefix(std::move(prefix)), m_count(count), m_fingerprint(std::move(fingerprint)) {}

MdnsFlood::~MdnsFlood() {
    if (m_announced)
        (void)withdraw();
}

bool MdnsFlood::open() {
    if (m_socket.state() == QAbstractSocket::BoundState)
        return true;
    // Multicast leaves only inside a network namespace of loopback alone, never onto a real
    // network, whatever the environment says.
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces())
        if (!interface.flags().testFlag(QNetworkInterface::IsLoopBack) &&
            interface.flags().testFlag(QNetworkInterface::IsUp)) {
            m_error = QStringLiteral("not flooding: interface %1 is up beside loopback")
                          .arg(interface.name());
            return false;
        }
    // The daemon takes responses only from the mDNS port; it shares it.
    if (!m_socket.bind(QHostAddress::AnyIPv4, mdnsPort,
                       QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        m_error = QStringLiteral("cannot bind the mDNS port: ") + m_socket.errorString();
        return false;
    }
    m_socket.setSocketOption(QAbstractSocket::MulticastTtlOption, QVariant(255));
    m_socket.setSocketOption(QAbstractSocket::MulticastLoopbackOption, QVariant(1));
    m_socket.setMulticastInterface(QNetworkInterface::interfaceFromName(QStringLiteral("lo")));
    return true;
}

QByteArray MdnsFlood::packet(int first, int last, quint32 ttl) const {
    const QByteArray type = "_orrila";
    const QByteArray host = m_prefix.toUtf8();
    QByteArray answers;
    int count = 0;
    for (int n = first; n < last; ++n) {
        const QByteArray instance = QStringLiteral("Orrila %1 %2").arg(m_prefix).arg(n).toUtf8();
        const QByteArray service = name({instance, type, "_tcp", "local"});
        record(answers, name({type, "_tcp", "local"}), typePtr, classIn, ttl, service);
        QByteArray srv;
        put16(srv, 0);
        put16(srv, 0);
        put16(srv, 8443);
        srv.append(name({host, "local"}));
        record(answers, service, typeSrv, classIn | cacheFlush, ttl, srv);
        QByteArray txt;
        for (const QByteArray& entry : {QStringLiteral("id=%1-%2").arg(m_prefix).arg(n).toUtf8(),
                                        ("fingerprint=" + m_fingerprint).toUtf8()})
            txt.append(char(entry.size())).append(entry);
        record(answers, service, typeTxt, classIn | cacheFlush, ttl, txt);
        count += 3;
    }
    record(answers, name({host, "local"}), typeA, classIn | cacheFlush, ttl,
           QByteArray("\x7f\x00\x00\x01", 4));
    ++count;
    QByteArray out;
    put16(out, 0);      // id
    put16(out, 0x8400); // a response, authoritative
    put16(out, 0);      // questions
    put16(out, quint16(count));
    put16(out, 0);
    put16(out, 0);
    return out + answers;
}

bool MdnsFlood::send(quint32 ttl) {
    if (!open())
        return false;
    // Goodbyes go out three times, so that one the daemon's busy socket dropped is heard the
    // next time (a lost one would leave its service listed for the record's whole lifetime);
    // spaced, so that fewer are dropped.
    const int rounds = ttl == 0 ? 3 : 1;
    for (int round = 0; round < rounds; ++round) {
        for (int first = 0; first < m_count; first += perPacket) {
            const QByteArray datagram = packet(first, std::min(m_count, first + perPacket), ttl);
            if (m_socket.writeDatagram(datagram, group, mdnsPort) != datagram.size()) {
                m_error = QStringLiteral("a packet was not sent: ") + m_socket.errorString();
                return false;
            }
            QTest::qWait(ttl == 0 ? packetSpacingMs : 0);
        }
    }
    return true;
}
