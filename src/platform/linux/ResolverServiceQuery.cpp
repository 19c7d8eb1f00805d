/*
 * Asks one host over UDP for the instances of a service type and reports them through a callback.
 * ask sends the PTR question and starts the timer; readReplies filters the datagrams, and read has
 * ServiceReply gather the records, then finishes, waits on or sends the second round. Reply,
 * timeout and failed sending all end in finish, which calls the callback once.
 */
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
    // res_nmkquery returns the length written, or -1 on failure. Anything shorter than a DNS
    // header is refused, so send can count on the id being there.
    if (size < NS_HFIXEDSZ)
        return {};
    return QByteArray(reinterpret_cast<const char*>(buffer), size);
}

} // namespace

ResolverServiceQuery::ResolverServiceQuery() {
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(timeoutMs);
    // At the timeout, instances with both port and TXT still make an answer; services() leaves out
    // those known by half.
    connect(&m_timeout, &QTimer::timeout, this,
            [this] { finish(m_reply.services().isEmpty() ? Outcome::silent : Outcome::answered); });
    connect(&m_socket, &QUdpSocket::readyRead, this, &ResolverServiceQuery::readReplies);
}

void ResolverServiceQuery::ask(const QHostAddress& address, const QString& type, Done done) {
    m_address = address;
    m_type = type.toUtf8();
    m_reply = ServiceReply(m_type);
    m_done = std::move(done);
    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    // The socket's family has to match the address asked; port 0 lets the system pick a free one.
    const bool bound = m_socket.bind(v6 ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4, 0);
    if (!bound || !send(m_type, ns_t_ptr)) {
        qCInfo(lcPlatform) << "service query not sent:" << m_socket.errorString();
        // Put off to the event loop, so the callback does not run inside ask.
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
    // A DNS message starts with its id in network order: bytes 0x12 0x34 become 0x1234. It is
    // noted only once the datagram has gone out, so no reply is expected to an unsent question.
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

void ResolverServiceQuery::read(const QByteArray& message) {
    if (!m_reply.read(message, m_pending) || m_reply.instances().isEmpty())
        return; // not a reply, or the type's PTR reply is still to come
    if (m_reply.complete()) {
        finish(Outcome::answered);
        return;
    }
    // In the second round each accepted reply takes its id off the pending list. Once that is
    // empty nothing more can come, so what is known is reported even if an instance still lacks a
    // record.
    if (!m_secondRound)
        askForWhatIsMissing();
    else if (m_pending.isEmpty())
        finish(Outcome::answered);
}

void ResolverServiceQuery::askForWhatIsMissing() {
    m_secondRound = true;
    // Two instances, one complete and one without TXT, lead to a single question.
    for (const ServiceReply::Instance& instance : m_reply.instances()) {
        if (!instance.port)
            send(instance.name, ns_t_srv);
        if (!instance.txt)
            send(instance.name, ns_t_txt);
    }
}

void ResolverServiceQuery::finish(Outcome outcome) {
    if (!m_done)
        return;
    m_timeout.stop();
    m_socket.close();
    const Answer answer{outcome, m_reply.services()};
    qCInfo(lcPlatform) << "service query of" << m_address << "answered with"
                       << answer.services.size() << "service(s)";
    // Emptied before the call, so a finish reached from inside the callback returns at once.
    const Done done = std::exchange(m_done, {});
    done(answer);
}
