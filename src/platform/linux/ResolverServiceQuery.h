#pragma once

#include "platform/ServiceQuery.h"
#include "platform/linux/ServiceReply.h"

#include <QObject>
#include <QTimer>
#include <QUdpSocket>

// ServiceQuery with glibc's resolver library: res_nmkquery builds each question, ns_initparse and
// ns_parserr read each reply; the datagrams go through a socket of its own. First the type's PTR
// records; a responder that leaves out an instance's SRV or TXT (Avahi puts them all in its
// reply) is asked for them in a second round.
class ResolverServiceQuery final : public QObject, public ServiceQuery {
public:
    ResolverServiceQuery();
    void ask(const QHostAddress& address, const QString& type, Done done) override;

private:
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
    ServiceReply m_reply{{}};
    bool m_secondRound = false;
};
