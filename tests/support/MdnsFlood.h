#pragma once

#include <QByteArray>
#include <QString>
#include <QUdpSocket>

// A responder of its own on the multicast DNS port of ./test's network namespace (loopback
// only): it announces many phone services in few packets, as a flood from another host would,
// and says goodbye to all of them. Far lighter than publishing each through the daemon, which
// probes every one. Each service is "Orrila <prefix> <n>" on host "<prefix>.local" (127.0.0.1),
// TXT id=<prefix>-<n> and `fingerprint`.
class MdnsFlood {
public:
    MdnsFlood(QString prefix, int count, QString fingerprint);
    // Says goodbye to what is still announced: the daemon's cache is shared with later tests.
    ~MdnsFlood();
    MdnsFlood(const MdnsFlood&) = delete;
    MdnsFlood& operator=(const MdnsFlood&) = delete;

    // False, with the reason in `error()`, when the socket cannot be set up or a packet not sent.
    [[nodiscard]] bool announce() {
        m_announced = true;
        return send(4500);
    }
    [[nodiscard]] bool withdraw() {
        m_announced = false;
        return send(0);
    }
    [[nodiscard]] const QString& error() const { return m_error; }

private:
    [[nodiscard]] bool open();
    [[nodiscard]] bool send(quint32 ttl);
    [[nodiscard]] QByteArray packet(int first, int last, quint32 ttl) const;

    QString m_prefix;
    int m_count;
    QString m_fingerprint;
    QUdpSocket m_socket;
    QString m_error;
    bool m_announced = false;
};
