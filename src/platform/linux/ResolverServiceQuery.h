#pragma once

#include "platform/ServiceQuery.h"

#include <QHash>
#include <QObject>
#include <QTimer>
#include <QUdpSocket>
#include <optional>

// ServiceQuery with glibc's resolver library: res_nmkquery builds each question, ns_initparse and
// ns_parserr read each reply; the datagrams go through a socket of its own. First the type's PTR
// records; a responder that leaves out an instance's SRV or TXT (Avahi puts them all in its
// reply) is asked for them in a second round.
class ResolverServiceQuery final : public QObject, public ServiceQuery {
public:
    ResolverServiceQuery();
    void ask(const QHostAddress& address, const QString& type, Done done) override;

private:
    struct Found {
        QString instance;
        // The instance's full name as the resolver writes it, to match its SRV and TXT owners.
        QByteArray owner;
        std::optional<qint64> port;
        std::optional<QByteArray> txt;
    };

    bool send(const QByteArray& name, int type);
    void readReplies();
    void read(const QByteArray& reply);
    void askForWhatIsMissing();
    void finish(Outcome outcome);

    QUdpSocket m_socket;
    QTimer m_timeout;
    QHostAddress m_address;
    QByteArray m_type;
    Done m_done;
    // The ids of the questions sent, each answered once.
    QList<quint16> m_pending;
    QList<Found> m_found;
    // SRV ports and TXT data by owner, kept until their PTR record is read.
    QHash<QByteArray, qint64> m_ports;
    QHash<QByteArray, QByteArray> m_texts;
    bool m_secondRound = false;
};
