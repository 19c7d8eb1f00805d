// What the window says when a request ends without a reply: what happened and what to do in the
// user's words, with the transport's own text kept as the details for a bug report.
#include "model/FailureWords.h"

#include <gtest/gtest.h>

namespace {

using Kind = TransportError::Kind;

struct Case {
    Kind kind;
    // As libcurl or the program's transport words it.
    const char* technical;
    const char* words;
};

const Case cases[] = {
    {Kind::connectionRefused,
     "Failed to connect to vm.local port 41843 after 2 ms: Couldn't connect to server",
     "Your phone didn\u2019t answer. Open Orrila on your phone and keep it on the same Wi-Fi as "
     "this computer."},
    {Kind::unreachable, "Failed to connect to 10.0.0.7 port 41843: No route to host",
     "This computer can\u2019t reach your phone. Check that both are on the same Wi-Fi network."},
    {Kind::hostNotFound, "Could not resolve host: vm.local",
     "Your phone can\u2019t be found on this network. Open Orrila on your phone and keep it on the "
     "same Wi-Fi as this computer."},
    {Kind::timedOut, "The request timed out.",
     "Your phone stopped answering. Keep Orrila open on your phone and try again."},
    {Kind::connectionLost, "transfer closed with 33511936 bytes remaining to read",
     "The connection to your phone was lost. Keep Orrila open on your phone and on the same "
     "Wi-Fi, then try again."},
    {Kind::tlsFailed, "OpenSSL/3.0.15: error:0A00042E:SSL routines::tlsv1 alert protocol version",
     "A secure connection to your phone couldn\u2019t be made. Update Orrila on this computer and "
     "on your phone."},
    {Kind::malformedReply, "Received HTTP/0.9 when not allowed",
     "The phone sent a reply Orrila can\u2019t read. Update Orrila on this computer and on your "
     "phone."},
    {Kind::badUrl, "URL using bad/illegal format or missing URL",
     "Your phone announced an address Orrila can\u2019t use. Restart Orrila on your phone."},
    {Kind::noTransportModule, "The transport module could not be loaded.",
     "Orrila can\u2019t connect to phones: a part of it is missing. Install Orrila again."},
    {Kind::other, "Failure when receiving data from the peer",
     "Something went wrong while talking to your phone. Try again; if it keeps happening, copy "
     "the details into a bug report."},
};

} // namespace

TEST(FailureWordsTest, EachTransportKindIsSaidInWordsWithItsTextAsTheDetails) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.technical);
        EXPECT_EQ(FailureWords::transport(c.kind), QString::fromUtf8(c.words));
        const FailureWords::Said said = FailureWords::of(
            std::make_exception_ptr(TransportError(c.kind, QString::fromUtf8(c.technical))));
        EXPECT_EQ(said.words, QString::fromUtf8(c.words));
        EXPECT_EQ(said.details, QString::fromUtf8(c.technical));
    }
}

TEST(FailureWordsTest, TheProgramsOwnWordsComeAsTheyAre) {
    // A pin refusal is the program's own sentence: nothing more to say in the details.
    const FailureWords::Said pin =
        FailureWords::of(std::make_exception_ptr(TransportError::identityRefused()));
    EXPECT_EQ(pin.words, TransportError::identityRefused().description());
    EXPECT_EQ(pin.details, QString());

    // The phone's reply and the system's file text are already what the user reads.
    const FailureWords::Said wrongCode = FailureWords::of(std::make_exception_ptr(
        MediaFailure::server(401, QStringLiteral("Wrong code. Check the code on your phone."))));
    EXPECT_EQ(wrongCode.words, "Wrong code. Check the code on your phone.");
    EXPECT_EQ(wrongCode.details, QString());
    const FailureWords::Said full = FailureWords::of(
        std::make_exception_ptr(FileError(QStringLiteral("No space left on device"))));
    EXPECT_EQ(full.words, "No space left on device");

    // A reply that does not decode is said as unreadable, the decoder's text kept.
    const FailureWords::Said undecoded = FailureWords::of(
        std::make_exception_ptr(DecodingError(QStringLiteral("illegal value at offset 3"))));
    EXPECT_EQ(undecoded.words, FailureWords::transport(Kind::malformedReply));
    EXPECT_EQ(undecoded.details, "illegal value at offset 3");

    EXPECT_EQ(FailureWords::transport(Kind::cancelled), QString());
}
