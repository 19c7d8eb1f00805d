#pragma once

#include "platform/ServiceQuery.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <optional>

// What the replies to one ServiceQuery told so far, read with glibc's ns_initparse and
// ns_parserr: the type's instances (PTR records, at most ServiceQuery::maxServices) and each one's
// port and TXT data (SRV and TXT records, in any section and order, at most maxRecords read per
// reply). Pure: the socket is ResolverServiceQuery's.
class ServiceReply {
public:
    struct Instance {
        // The first label of its name, as sent (UTF-8).
        QString label;
        // Its full name as the resolver writes it, which its SRV and TXT owners match.
        QByteArray name;
        std::optional<qint64> port;
        std::optional<QByteArray> txt;
    };

    // `type` as the question named it ("_orrila._tcp.local.").
    explicit ServiceReply(QByteArray type) : m_type(std::move(type)) {}

    // Reads one message: only a reply (QR set, no error) whose id is among `pending`, which then
    // loses it. False when the message is not such a reply or does not parse.
    bool read(const QByteArray& message, QList<quint16>& pending);
    [[nodiscard]] const QList<Instance>& instances() const { return m_instances; }
    // Some instance is known, and every one has its port and TXT.
    [[nodiscard]] bool complete() const;
    // The instances with their port and TXT.
    [[nodiscard]] QList<ServiceQuery::Service> services() const;

private:
    QByteArray m_type;
    QList<Instance> m_instances;
    // SRV ports and TXT data by owner, kept until their PTR record is read.
    QHash<QByteArray, qint64> m_ports;
    QHash<QByteArray, QByteArray> m_texts;
};
