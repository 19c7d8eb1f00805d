// The reading of a DNS-SD responder's unicast replies (ServiceReply, over glibc's ns_initparse
// and ns_parserr), on replies the Avahi daemon of ./test's namespace sent to a unicast question at
// its port 5353: for "_orrila._tcp.local" PTR (it puts the instance's TXT, SRV, AAAA and A into
// the answer section with it) and for the instance's ANY.
#include "platform/linux/ServiceReply.h"

#include <gtest/gtest.h>

namespace {

const QByteArray type = QByteArrayLiteral("_orrila._tcp.local.");
const QByteArray txt =
    QByteArrayLiteral("\x06id=abcLfingerprint=0123456789abcdef0123456789abcdef0123456789abcdef"
                      "0123456789abcdef\x0aname=Pixel");

// Answers PTR, TXT, SRV (port 8443), AAAA and A, id 0x1234.
const QByteArray ptrReply = QByteArray::fromHex(
    "123484000001000500000000075f6f7272696c61045f746370056c6f63616c00000c0001c00c000c"
    "00010000000a000e0b4f7272696c612054657374c00cc030001000010000000a005f0669643d6162"
    "634c66696e6765727072696e743d3031323334353637383961626364656630313233343536373839"
    "61626364656630313233343536373839616263646566303132333435363738396162636465660a6e"
    "616d653d506978656cc030002100010000000a000b0000000020fb02766dc019c0bb001c00010000"
    "000a001000000000000000000000000000000001c0bb000100010000000a00047f000001");
// Answers SRV, AAAA, A and TXT of "Orrila Test._orrila._tcp.local", id 0x1234.
const QByteArray anyReply = QByteArray::fromHex(
    "1234840000010004000000000b4f7272696c612054657374075f6f7272696c61045f746370056c6f"
    "63616c0000ff0001c00c002100010000000a000b0000000020fb02766dc025c042001c0001000000"
    "0a001000000000000000000000000000000001c042000100010000000a00047f000001c00c001000"
    "010000000a005f0669643d6162634c66696e6765727072696e743d30313233343536373839616263"
    "64656630313233343536373839616263646566303132333435363738396162636465663031323334"
    "35363738396162636465660a6e616d653d506978656c");

// The PTR reply cut after its PTR record, as a responder that leaves the rest out sends it.
QByteArray ptrOnly() {
    QByteArray reply = ptrReply.left(62);
    reply[7] = 1; // one answer
    return reply;
}

QByteArray withId(QByteArray reply, quint16 id) {
    reply[0] = char(id >> 8);
    reply[1] = char(id & 0xff);
    return reply;
}

} // namespace

TEST(ServiceReply, ReadsTheInstanceItsPortAndItsTxtFromOneReply) {
    ServiceReply reply(type);
    QList<quint16> pending{0x1234};
    ASSERT_TRUE(reply.read(ptrReply, pending));
    EXPECT_TRUE(pending.isEmpty());
    EXPECT_TRUE(reply.complete());
    const QList<ServiceQuery::Service> services = reply.services();
    ASSERT_EQ(services.size(), 1);
    EXPECT_EQ(services[0].instance, QStringLiteral("Orrila Test"));
    EXPECT_EQ(services[0].port, 8443);
    EXPECT_EQ(services[0].txt, txt);
}

TEST(ServiceReply, TakesOnlyRepliesToAQuestionAsked) {
    struct Case {
        const char* what;
        QByteArray message;
    };
    QByteArray question = ptrReply;
    question[2] = char(quint8(question[2]) & 0x7f); // QR cleared: a question, not a reply
    QByteArray refused = ptrReply;
    refused[3] = char((quint8(refused[3]) & 0xf0) | 3); // NXDOMAIN
    for (const Case& message :
         {Case{"another id", withId(ptrReply, 0x4321)}, Case{"a question", question},
          Case{"an error", refused}, Case{"trailing bytes", ptrReply + QByteArray(1, 0)}}) {
        SCOPED_TRACE(message.what);
        ServiceReply reply(type);
        QList<quint16> pending{0x1234};
        EXPECT_FALSE(reply.read(message.message, pending));
        EXPECT_EQ(pending, QList<quint16>{0x1234});
        EXPECT_TRUE(reply.instances().isEmpty());
    }
}

TEST(ServiceReply, ACutReplyGivesNothing) {
    for (qsizetype size = 0; size < ptrReply.size(); ++size) {
        ServiceReply reply(type);
        QList<quint16> pending{0x1234};
        EXPECT_FALSE(reply.read(ptrReply.left(size), pending)) << size << " bytes";
        EXPECT_TRUE(reply.services().isEmpty()) << size << " bytes";
    }
}

// A responder that answers the type's PTR alone is asked for the rest; the records of the second
// reply complete the instance whatever their order.
TEST(ServiceReply, CompletesAnInstanceFromALaterReply) {
    ServiceReply reply(type);
    QList<quint16> pending{0x1234, 0x5678};
    ASSERT_TRUE(reply.read(ptrOnly(), pending));
    ASSERT_EQ(reply.instances().size(), 1);
    EXPECT_FALSE(reply.complete());
    EXPECT_TRUE(reply.services().isEmpty());
    EXPECT_EQ(reply.instances()[0].name, QByteArrayLiteral("Orrila\\032Test._orrila._tcp.local"));

    ASSERT_TRUE(reply.read(withId(anyReply, 0x5678), pending));
    EXPECT_TRUE(pending.isEmpty());
    EXPECT_TRUE(reply.complete());
    ASSERT_EQ(reply.services().size(), 1);
    EXPECT_EQ(reply.services()[0].port, 8443);
    EXPECT_EQ(reply.services()[0].txt, txt);
}

// Records of another type's instances, or an instance no PTR record named, are not services.
TEST(ServiceReply, KeepsToTheTypeAsked) {
    ServiceReply reply(QByteArrayLiteral("_other._tcp.local."));
    QList<quint16> pending{0x1234};
    ASSERT_TRUE(reply.read(ptrReply, pending));
    EXPECT_TRUE(reply.instances().isEmpty());
    EXPECT_TRUE(reply.services().isEmpty());

    ServiceReply unnamed(type);
    pending = {0x1234};
    ASSERT_TRUE(unnamed.read(anyReply, pending));
    EXPECT_TRUE(unnamed.services().isEmpty());
}
