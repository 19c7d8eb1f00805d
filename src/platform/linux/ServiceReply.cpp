/*
 * Turns DNS replies into service instances and gathers what several replies say about them. read
 * first matches a message to a pending question, then walks its answer and additional sections:
 * PTR records create instances, while ports and TXT data are kept by owner name. These are joined
 * to the instances after each message, so a record may come before the PTR record it belongs to.
 * complete and services look only at the joined result.
 */
#include "platform/linux/ServiceReply.h"

#include <algorithm>
#include <arpa/nameser.h>
#include <netinet/in.h>
#include <resolv.h>

namespace {

// Names as the resolver writes them (escaped, ASCII case not significant), a final dot or none.
QByteArray canonical(QByteArray name) {
    // "_Orrila._tcp.local." and "_orrila._tcp.local" give the same key; an escaped final dot is
    // part of the label and stays.
    if (name.endsWith('.') && !name.endsWith("\\."))
        name.chop(1);
    return name.toLower();
}

} // namespace

bool ServiceReply::read(const QByteArray& reply, QList<quint16>& pending) {
    const auto* base = reinterpret_cast<const unsigned char*>(reply.constData());
    ns_msg message;
    if (ns_initparse(base, int(reply.size()), &message) < 0)
        return false;
    const auto asked = std::find(pending.begin(), pending.end(), ns_msg_id(message));
    if (asked == pending.end() || !ns_msg_getflag(message, ns_f_qr) ||
        ns_msg_getflag(message, ns_f_rcode) != ns_r_noerror)
        return false;
    // From here on a second copy of the same reply is refused. A reply with an error code was
    // turned away above and leaves its id pending.
    pending.erase(asked);

    int records = 0;
    for (const ns_sect section : {ns_s_an, ns_s_ar}) {
        // The count runs on across both sections, so the limit holds for the message as a whole. A
        // record that does not parse ends its section only.
        for (int i = 0; i < ns_msg_count(message, section) && records < ServiceQuery::maxRecords;
             ++i, ++records) {
            ns_rr record;
            if (ns_parserr(&message, section, i, &record) < 0)
                break;
            // Multicast DNS uses the top bit of the class as its cache-flush flag, so 0x8001 is
            // the Internet class too.
            if (ns_rr_class(record) != ns_c_in && ns_rr_class(record) != (ns_c_in | 0x8000))
                continue;
            const QByteArray owner(ns_rr_name(record));
            const unsigned char* data = ns_rr_rdata(record);
            const int length = ns_rr_rdlen(record);
            switch (ns_rr_type(record)) {
            case ns_t_ptr: {
                if (canonical(owner) != canonical(m_type) ||
                    m_instances.size() >= ServiceQuery::maxServices)
                    break;
                // The name may be compressed, with pointers to earlier bytes, so unpacking needs
                // the whole message. In wire form a length byte leads each label: 5 and then
                // "Phone" gives the label "Phone", free of the escapes in the text form. A first
                // length of 0 is the root name and is skipped.
                unsigned char wire[NS_MAXCDNAME];
                char text[NS_MAXDNAME];
                if (ns_name_unpack(base, ns_msg_end(message), data, wire, sizeof wire) < 0 ||
                    ns_name_ntop(wire, text, sizeof text) < 0 || wire[0] == 0)
                    break;
                const QByteArray full(text);
                if (std::none_of(m_instances.cbegin(), m_instances.cend(),
                                 [&](const Instance& found) {
                                     return canonical(found.name) == canonical(full);
                                 }))
                    m_instances.append(
                        {QString::fromUtf8(reinterpret_cast<const char*>(wire + 1), wire[0]), full,
                         std::nullopt, std::nullopt});
                break;
            }
            case ns_t_srv:
                // SRV data is priority, weight and port, two bytes each, then a target of at least
                // one byte: hence 7 at the least and the port at offset 4. Bytes 0x1F 0x90 there
                // give 8080.
                if (length >= 7 && m_ports.size() < ServiceQuery::maxRecords)
                    m_ports.insert(canonical(owner), ns_get16(data + 4));
                break;
            case ns_t_txt:
                if (m_texts.size() < ServiceQuery::maxRecords)
                    m_texts.insert(canonical(owner),
                                   QByteArray(reinterpret_cast<const char*>(data), length));
                break;
            default:
                break;
            }
        }
    }
    // A port or TXT once joined stays; a later reply only fills what is still missing.
    for (Instance& found : m_instances) {
        const QByteArray key = canonical(found.name);
        if (!found.port && m_ports.contains(key))
            found.port = m_ports.value(key);
        if (!found.txt && m_texts.contains(key))
            found.txt = m_texts.value(key);
    }

    return true;
}

bool ServiceReply::complete() const {
    // The test for an empty list is needed because all_of is true when there is nothing to check.
    return !m_instances.isEmpty() &&
           std::all_of(m_instances.cbegin(), m_instances.cend(),
                       [](const Instance& found) { return found.port && found.txt; });
}

QList<ServiceQuery::Service> ServiceReply::services() const {
    QList<ServiceQuery::Service> services;
    for (const Instance& found : m_instances) {
        if (found.port && found.txt)
            services.append({found.label, *found.port, *found.txt});
    }
    return services;
}
