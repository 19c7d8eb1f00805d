#pragma once

#include "model/PhoneIdentities.h"
#include "platform/ServiceQuery.h"
#include "protocol/Phone.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PhoneDiscovery;

// Phones reached by their address rather than by multicast: the one the user types (an IPv4 or
// IPv6 address, or a host name) and, a few seconds after start, the last address of each paired
// phone discovery has not listed. Each is one unicast question to that address's DNS-SD
// responder (ServiceQuery); the answer's records make the phone as discovery's do
// (phoneFromService), and the phone is listed through discovery, under its rules. While listed,
// each is asked again now and then, and leaves the list once it no longer answers as itself, as a
// service found by browsing goes with its removal. Nothing is asked of any other address.
class PhoneByAddress : public QObject {
    Q_OBJECT
    // A typed address is being asked.
    Q_PROPERTY(bool asking READ asking NOTIFY askingChanged)
    // What came of the last typed address; empty before.
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    // A phone answered by address that browsing never heard: multicast looks filtered.
    Q_PROPERTY(bool multicastFiltered READ multicastFiltered NOTIFY multicastFilteredChanged)

public:
    using QueryFactory = std::function<std::unique_ptr<ServiceQuery>()>;
    // Last addresses are asked this long after start, for phones still not listed.
    static constexpr int lastAddressDelayMs = 4000;
    // Remembered phones asked at start, and phones kept as reached.
    static constexpr int maxRemembered = 4;
    static constexpr int maxReached = 4;
    // A reached phone is asked again this long after the round before ended; one that misses this
    // many answers in a row (asked again at once after a miss) is no longer listed.
    static constexpr int recheckMs = 10'000;
    static constexpr int maxMisses = 2;

    PhoneByAddress(PhoneDiscovery& discovery, QueryFactory queries, QObject* parent = nullptr);
    ~PhoneByAddress() override;

    [[nodiscard]] bool asking() const { return m_typed != nullptr; }
    [[nodiscard]] QString status() const { return m_status; }
    [[nodiscard]] bool multicastFiltered() const { return m_multicastFiltered; }

    // Asks the typed address; the phone it answers with is listed and `reached` tells of it.
    Q_INVOKABLE void connectTo(const QString& address);
    // Starts the wait after which remembered phones that are not listed are asked at their last
    // address.
    void start();
    // Ends every question and the wait: nothing is listed or reached from now on.
    void stop();
    // What discovery lists now (to skip the remembered phones it found).
    void setListed(const QList<Phone>& phones) { m_listed = phones; }

signals:
    void askingChanged();
    void statusChanged();
    void multicastFilteredChanged();
    // A typed address answered with this phone (the first, if several).
    void reached(const Phone& phone);
    // Every last address asked after start has answered or given up.
    void lastAddressesAsked();
    // A round of asking the reached phones again has ended.
    void reachedAsked();

private:
    struct Question;
    using Answered = std::function<void(const QHostAddress&, const ServiceQuery::Answer&)>;
    // One question to `host` (an address, or a name the system resolves first, its first
    // address asked), answered through `done` unless `question` goes first.
    void ask(const QString& host, Question& question, Answered done);
    void askLastAddresses();
    void typedAnswered(const QString& asked, const QHostAddress& address,
                       const ServiceQuery::Answer& answer);
    [[nodiscard]] static QList<Phone> phonesOf(const QHostAddress& address,
                                               const ServiceQuery::Answer& answer);
    void list(const QList<Phone>& phones);
    void askReached();
    // Asks a reached phone again; `misses` in a row before this one.
    void askAgain(const Phone& phone, int misses);
    void unlist(const Phone& phone);
    void retire(std::unique_ptr<Question> question);
    // Retires `question` of `questions`, if it is there.
    void retire(std::vector<std::unique_ptr<Question>>& questions, const Question* question);
    void setStatus(const QString& text);

    PhoneDiscovery& m_discovery;
    QueryFactory m_queries;
    QList<Phone> m_listed;
    QList<Phone> m_reached;
    QString m_status;
    bool m_multicastFiltered = false;
    // The typed address's question (with its name lookup), and those of the last addresses.
    std::unique_ptr<Question> m_typed;
    std::vector<std::unique_ptr<Question>> m_remembered;
    // The questions of the round asking the reached phones again.
    std::vector<std::unique_ptr<Question>> m_rechecks;
    QTimer m_start;
    QTimer m_recheck;
};
