#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <functional>

// One question to one host's own DNS-SD responder: the services of a type it announces, asked by
// unicast at its port 5353 (responders answer a query sent straight to them with a unicast
// reply). The way to a phone where the network drops multicast. Nothing is sent to any other
// address, and only a reply from the address asked counts. Each object asks once
// (makeServiceQuery); destroying it ends the question unanswered.
class ServiceQuery {
public:
    // Bounds of one question: the wait for the whole answer, a reply's size (an mDNS message's
    // largest), the records read of one reply, the services taken.
    static constexpr int timeoutMs = 3000;
    static constexpr int maxReplyBytes = 9000;
    static constexpr int maxRecords = 32;
    static constexpr int maxServices = 4;

    struct Service {
        // The instance name's first label, as sent (UTF-8).
        QString instance;
        qint64 port = 0;
        // The raw TXT data: length-prefixed strings.
        QByteArray txt;
    };
    enum class Outcome {
        // The responder answered; `services` holds those with their port and TXT (maybe none).
        answered,
        // Nothing usable came back in time.
        silent,
        // The question could not be sent (no route, no socket, a platform without it).
        unsent,
    };
    struct Answer {
        Outcome outcome = Outcome::silent;
        QList<Service> services;
    };
    using Done = std::function<void(const Answer&)>;

    virtual ~ServiceQuery() = default;
    // Asks `address` for the services of `type` ("_orrila._tcp.local."); `done` is called once,
    // on the main thread, later (never from within this call).
    virtual void ask(const QHostAddress& address, const QString& type, Done done) = 0;
};
