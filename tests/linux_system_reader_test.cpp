// The reader of this system, against real parts: the kernel's interfaces and a phone's port on
// loopback that answers or refuses. (Names that do not resolve are left to the rule tables: a
// failing lookup here could reach a real network.)
#include "platform/linux/doctor/LinuxSystemReader.h"

#include <QTcpServer>
#include <gtest/gtest.h>

namespace {

using Outcome = PhoneReachFacts::Outcome;

TEST(LinuxSystemReader, ReadsTheInterfacesAndTriesEachPhone) {
    QTcpServer listening;
    ASSERT_TRUE(listening.listen(QHostAddress::LocalHost));
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    closed.close();

    LinuxSystemReader reader;
    const SystemFacts facts = reader.read(
        {{"Answers", "localhost", listening.serverPort()}, {"Refuses", "localhost", closedPort}});

    bool loopback = false;
    for (const InterfaceFacts& i : facts.interfaces)
        loopback = loopback || (i.loopback && i.up);
    EXPECT_TRUE(loopback);
    ASSERT_EQ(facts.phones.size(), 2);
    EXPECT_EQ(facts.phones.at(0).outcome, Outcome::reached);
    EXPECT_EQ(facts.phones.at(1).outcome, Outcome::refused);
    EXPECT_EQ(facts.phones.at(1).port, closedPort);
    // This machine's own files, as read.
    EXPECT_TRUE(facts.names.nsswitch.has_value());
    EXPECT_TRUE(facts.osRelease.contains("ID="));
    // ./test runs an Avahi daemon on the system bus.
    if (qEnvironmentVariableIsSet("ORRILA_AVAHI")) {
        EXPECT_TRUE(facts.avahi.systemBusReachable);
        EXPECT_TRUE(facts.avahi.daemonOnBus);
    }
}

} // namespace
