#include "platform/linux/ResolverServiceQuery.h"

#include "platform/Log.h"

#include <QNetworkDatagram>
#include <algorithm>
#include <arpa/nameser.h>
#include <netinet/in.h>
#include <resolv.h>

namespace {

constexpr quint16 mdnsPort = 5353;

// A question of `type` for `name`, from glibc's resolver with a state of its own (never the
// process's): no recursion wanted, a random id. Empty when the resolver refuses the name.
QByteArray question(const QByteArray& name, int type) {
    struct __res_state state {};
    if (res_ninit(&state) != 0)
        return {};
    state.options &= ~RES_RECURSE;
    unsigned char buffer[NS_PACKETSZ];
    const int size = res_nmkquery(&state, ns_o_query, name.constData(), ns_c_in, type, nullptr, 0,
                                  nullptr, buffer, sizeof buffer);
    res_nclose(&state);
    if (size < NS_HFIXEDSZ)
        return {};
    return QByteArray(reinterpret_cast<const char*>(buffer), size);
}

// Names as the resolver writes them (escaped, ASCII case not significant), a final dot or none.
QByteArray canonical(QByteArray name) {
    if (name.endsWith('.') && !name.endsWith("\\."))
        name.chop(1);
    return name.toLower();
}

} // namespace

ResolverServiceQuery::ResolverServiceQuery() {
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(timeoutMs);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        const bool any = std::any_of(m_found.cbegin(), m_found.cend(),
                                     [](const Found& found) { return found.port && found.txt; });
        finish(any ? Outcome::answered : Outcome::silent);
    });
    connect(&m_socket, &QUdpSocket::readyRead, this, &ResolverServiceQuery::readReplies);
}

void ResolverServiceQuery::ask(const QHostAddress& address, const QString& type, Done done) {
    m_address = address;
    m_type = type.toUtf8();
    m_done = std::move(done);
    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    const bool bound = m_socket.bind(v6 ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4, 0);
    if (!bound || !send(m_type, ns_t_ptr)) {
        qCInfo(lcPlatform) << "service query not sent:" << m_socket.errorString();
        QTimer::singleShot(0, this, [this] { finish(Outcome::unsent); });
        return;
    }
    m_timeout.start();
}

bool ResolverServiceQuery::send(const QByteArray& name, int type) {
    const QByteArray message = question(name, type);
    if (message.isEmpty())
        return false;
    if (m_socket.writeDatagram(message, m_address, mdnsPort) != message.size())
        return false;
    m_pending.append(
        quint16(ns_get16(reinterpret_cast<const unsigned char*>(message.constData()))));
    return true;
}

void ResolverServiceQuery::readReplies() {
    while (m_done && m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket.receiveDatagram(maxReplyBytes + 1);
        // Only the address asked answers; anything else (another host, another port, a reply
        // cut at the bound) is dropped unread.
        if (!datagram.isValid() || datagram.senderPort() != mdnsPort ||
            !datagram.senderAddress().isEqual(m_address) || datagram.data().size() > maxReplyBytes)
            continue;
        read(datagram.data());
    }
}

void ResolverServiceQuery::read(const QByteArray& reply) {
    const auto* base = reinterpret_cast<const unsigned char*>(reply.constData());
    ns_msg message;
    if (ns_initparse(base, int(reply.size()), &message) < 0)
        return;
    const auto pending = std::find(m_pending.begin(), m_pending.end(), ns_msg_id(message));
    if (pending == m_pending.end() || !ns_msg_getflag(message, ns_f_qr) ||
        ns_msg_getflag(message, ns_f_rcode) != ns_r_noerror)
        return;
    m_pending.erase(pending);

    int records = 0;
    for (const ns_sect section : {ns_s_an, ns_s_ar}) {
        for (int i = 0; i < ns_msg_count(message, section) && records < maxRecords;
             ++i, ++records) {
            ns_rr record;
            if (ns_parserr(&message, section, i, &record) < 0)
                break;
            if (ns_rr_class(record) != ns_c_in && ns_rr_class(record) != (ns_c_in | 0x8000))
                continue;
            const QByteArray owner(ns_rr_name(record));
            const unsigned char* data = ns_rr_rdata(record);
            const int length = ns_rr_rdlen(record);
            switch (ns_rr_type(record)) {
            case ns_t_ptr: {
                if (canonical(owner) != canonical(m_type) || m_found.size() >= maxServices)
                    break;
                unsigned char wire[NS_MAXCDNAME];
                char text[NS_MAXDNAME];
                if (ns_name_unpack(base, ns_msg_end(message), data, wire, sizeof wire) < 0 ||
                    ns_name_ntop(wire, text, sizeof text) < 0 || wire[0] == 0)
                    break;
                const QByteArray full(text);
                if (std::none_of(m_found.cbegin(), m_found.cend(), [&](const Found& found) {
                        return canonical(found.owner) == canonical(full);
                    }))
                    m_found.append(
                        {QString::fromUtf8(reinterpret_cast<const char*>(wire + 1), wire[0]), full,
                         std::nullopt, std::nullopt});
                break;
            }
            case ns_t_srv:
                if (length >= 7 && m_ports.size() < maxRecords)
                    m_ports.insert(canonical(owner), ns_get16(data + 4));
                break;
            case ns_t_txt:
                if (m_texts.size() < maxRecords)
                    m_texts.insert(canonical(owner),
                                   QByteArray(reinterpret_cast<const char*>(data), length));
                break;
            default:
                break;
            }
        }
    }
    for (Found& found : m_found) {
        const QByteArray key = canonical(found.owner);
        if (!found.port && m_ports.contains(key))
            found.port = m_ports.value(key);
        if (!found.txt && m_texts.contains(key))
            found.txt = m_texts.value(key);
    }

    if (m_found.isEmpty())
        return; // the type's PTR reply is still to come, or the timeout ends it
    if (std::all_of(m_found.cbegin(), m_found.cend(),
                    [](const Found& found) { return found.port && found.txt; })) {
        finish(Outcome::answered);
        return;
    }
    if (!m_secondRound)
        askForWhatIsMissing();
    else if (m_pending.isEmpty())
        finish(Outcome::answered);
}

void ResolverServiceQuery::askForWhatIsMissing() {
    m_secondRound = true;
    for (const Found& found : std::as_const(m_found)) {
        if (!found.port)
            send(found.owner, ns_t_srv);
        if (!found.txt)
            send(found.owner, ns_t_txt);
    }
}

void ResolverServiceQuery::finish(Outcome outcome) {
    if (!m_done)
        return;
    m_timeout.stop();
    m_socket.close();
    Answer answer{outcome, {}};
    for (const Found& found : std::as_const(m_found)) {
        if (found.port && found.txt)
            answer.services.append({found.instance, *found.port, *found.txt});
    }
    qCInfo(lcPlatform) << "service query of" << m_address << "answered with"
                       << answer.services.size() << "service(s)";
    const Done done = std::exchange(m_done, {});
    done(answer);
}
