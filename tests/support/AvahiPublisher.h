#pragma once

#include "platform/avahi/AvahiQtPoll.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

struct AvahiClient;
struct AvahiEntryGroup;

// Services advertised through the Avahi daemon of ./test's network namespace without a process
// per service: a few clients, each with entry groups of a few services (the daemon bounds both
// per client). Every service is a usable phone advertisement: "Orrila <prefix> <n>", TXT
// id=<prefix>-<n> and a fingerprint.
class AvahiPublisher {
public:
    AvahiPublisher();
    ~AvahiPublisher();
    AvahiPublisher(const AvahiPublisher&) = delete;
    AvahiPublisher& operator=(const AvahiPublisher&) = delete;

    // Adds `count` services (`fingerprint` for each) and waits until the daemon established
    // every one; false, with the reason in `error()`, when it refused one or took too long.
    [[nodiscard]] bool publish(const QString& prefix, int count, const QString& fingerprint,
                               int timeoutMs);
    // Withdraws every service (the daemon says goodbye for each).
    void withdraw();
    [[nodiscard]] const QString& error() const { return m_error; }

private:
    struct Group;
    static void onGroup(AvahiEntryGroup* group, int state, void* userdata);

    AvahiQtPoll m_poll;
    std::vector<AvahiClient*> m_clients;
    std::vector<std::unique_ptr<Group>> m_groups;
    int m_established = 0;
    QString m_error;
};
