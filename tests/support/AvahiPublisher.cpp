/*
 * Splits the wanted services into groups, commits each group to the daemon and then runs the event
 * loop until the group callbacks have reported every one established or an error. The callbacks
 * reach the publisher through the user data given to each group and change only its count and its
 * error text. Each failing path of publish() leaves its reason in that text.
 */
#include "support/AvahiPublisher.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>

#include <QTest>

namespace {
// Each service takes four records; the daemon allows 32 per group and 1024 groups per client.
constexpr int servicesPerGroup = 6;
// Below the daemon's 1024, as six services with 24 records are below its 32. One client thus
// carries up to 4800 services.
constexpr int groupsPerClient = 800;
} // namespace

// The user data of one entry group. It is held by pointer so that its address stays the same when
// the vector of groups grows.
struct AvahiPublisher::Group {
    AvahiPublisher* owner;
    AvahiEntryGroup* group = nullptr;
};

AvahiPublisher::AvahiPublisher() = default;

// The groups go first: freeing a client also frees its groups, and they must not be freed a second
// time.
AvahiPublisher::~AvahiPublisher() {
    withdraw();
    for (AvahiClient* client : m_clients)
        avahi_client_free(client);
}

// Runs for each change of a group's state; states other than these three are ignored.
void AvahiPublisher::onGroup(AvahiEntryGroup*, int state, void* userdata) {
    auto* group = static_cast<Group*>(userdata);
    if (state == AVAHI_ENTRY_GROUP_ESTABLISHED)
        ++group->owner->m_established;
    else if (state == AVAHI_ENTRY_GROUP_COLLISION || state == AVAHI_ENTRY_GROUP_FAILURE)
        group->owner->m_error = QStringLiteral("a group failed or collided");
}

bool AvahiPublisher::publish(const QString& prefix, int count, const QString& fingerprint,
                             int timeoutMs) {
    // Rounded up: 13 services need (13 + 5) / 6 = 3 groups, the last with a single service.
    const int groups = (count + servicesPerGroup - 1) / servicesPerGroup;
    // Counts on from earlier calls, whose groups are still established.
    const int wanted = m_established + groups;
    for (int g = 0; g < groups; ++g) {
        // A client of its own only once the last one is full: the daemon bounds clients too.
        if (m_clients.empty() || m_groups.size() >= m_clients.size() * groupsPerClient) {
            int error = 0;
            AvahiClient* client =
                avahi_client_new(m_poll.api(), AvahiClientFlags(0), nullptr, nullptr, &error);
            if (!client) {
                m_error = QStringLiteral("no client: ") + QString::fromUtf8(avahi_strerror(error));
                return false;
            }
            m_clients.push_back(client);
        }
        auto group = std::make_unique<Group>(Group{this});
        group->group = avahi_entry_group_new(
            m_clients.back(),
            [](AvahiEntryGroup* entries, AvahiEntryGroupState state, void* userdata) {
                onGroup(entries, int(state), userdata);
            },
            group.get());
        if (!group->group) {
            m_error = QStringLiteral("no group: ") +
                      QString::fromUtf8(avahi_strerror(avahi_client_errno(m_clients.back())));
            return false;
        }
        // The numbers run on across groups: with 13 services, group 2 adds only number 12.
        for (int s = g * servicesPerGroup; s < std::min(count, (g + 1) * servicesPerGroup); ++s) {
            const QByteArray instance = QStringLiteral("Orrila %1 %2").arg(prefix).arg(s).toUtf8();
            const QByteArray id = QStringLiteral("id=%1-%2").arg(prefix).arg(s).toUtf8();
            const QByteArray print = ("fingerprint=" + fingerprint).toUtf8();
            const int error = avahi_entry_group_add_service(
                group->group, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, AvahiPublishFlags(0),
                instance.constData(), "_orrila._tcp", nullptr, nullptr, 8443, id.constData(),
                print.constData(), nullptr);
            if (error < 0) {
                m_error = QStringLiteral("could not add a service: ") +
                          QString::fromUtf8(avahi_strerror(error));
                return false;
            }
        }
        // Nothing is announced before the commit, so a group's services are all added first.
        if (const int error = avahi_entry_group_commit(group->group); error < 0) {
            m_error =
                QStringLiteral("could not commit: ") + QString::fromUtf8(avahi_strerror(error));
            return false;
        }
        m_groups.push_back(std::move(group));
    }
    if (!QTest::qWaitFor([&] { return m_established >= wanted || !m_error.isEmpty(); },
                         timeoutMs) &&
        m_error.isEmpty())
        m_error =
            QStringLiteral("%1 of %2 groups established in time").arg(m_established).arg(wanted);
    return m_error.isEmpty();
}

void AvahiPublisher::withdraw() {
    for (const auto& group : m_groups)
        avahi_entry_group_free(group->group);
    m_groups.clear();
    // The clients stay open, and a later publish() fills the last of them again.
    m_established = 0;
}
