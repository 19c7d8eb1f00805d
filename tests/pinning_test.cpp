/*
 * Runs PhoneClient against TLS test servers to show that the fingerprint of the presented
 * certificate decides whether a connection is used. A typical test starts a server, builds a
 * client from the Phone record that server hands out, and wraps requests in PendingTask, whose
 * outcome is read once the task is done. Refusals are checked from both ends: helpers classify the
 * client's error, while the server's counters show how far the client got. The counters run on for
 * the life of a server, so tests that swap the certificate midway compare with values taken
 * before.
 */
#include "protocol/CertificatePin.h"
#include "protocol/Errors.h"
#include "protocol/PhoneClient.h"
#include "support/PartDownload.h"
#include "support/PendingTask.h"
#include "support/RenegotiatingServer.h"
#include "support/TestCertificates.h"
#include "support/TestPhoneServer.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <openssl/ssl.h>

// Stays outside the anonymous namespace so that a friend declaration in another header can name
// it; inside, it would be a distinct type in this translation unit.
class PhoneClientTestAccess {
public:
    // The limits stay in force for later requests of this client, so a test that shortens them
    // must set them back before it goes on.
    static void setTimeouts(PhoneClient& client, std::chrono::milliseconds idle,
                            std::chrono::milliseconds overall) {
        client.m_idleTimeout = idle;
        client.m_transferLimit = overall;
    }
};

namespace {

// A well-formed page without items. It also serves as the body wherever a test only cares whether
// the request got through.
const QByteArray emptyPage = R"({"items":[],"more":false,"mode":"fast"})";

// Compared in full, typographic apostrophes included, so a change of wording in the client has to
// be repeated here.
const QString refusedText =
    QStringLiteral("Couldn\u2019t verify this phone\u2019s identity. Refusing the connection.");

// Rethrowing is the way to look inside an exception_ptr. The pointer must not be null, since
// std::rethrow_exception requires a stored exception.
bool isCancellationError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TransportError& transport) {
        return transport.code() == TransportError::cancelledCode;
    } catch (...) {
        // Another exception type counts as "not a cancellation" and does not escape into the test.
        return false;
    }
}

// A refused certificate: its own error, told apart from a cancellation, with the text shown.
bool isIdentityRefusal(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TransportError& transport) {
        // The kind alone would not do: both the member and the free function must also deny a
        // cancellation, so that callers who drop cancelled requests silently still show this one.
        return transport.kind() == TransportError::Kind::pinMismatch &&
               !transport.isCancellation() && !isCancellation(error) &&
               transport.description() == refusedText;
    } catch (...) {
        return false;
    }
}

// The server presents `chain`; the client expects `fingerprint`.
struct PinCase {
    const char* label;
    // Order matters: the first entry is the server's own certificate, and the key has to belong to
    // it.
    QList<QSslCertificate> chain;
    QSslKey key;
    // What the client is told to expect, which in the refused cases differs from the fingerprint
    // of the first certificate, if only in letter case.
    QString fingerprint;
    bool accepted;
};

// Both chain cases present the same two certificates with A's key, and only the expected
// fingerprint differs: A, the first, is accepted, while B, further down the chain, is refused. The
// last case shows that the comparison is case-sensitive.
QList<PinCase> pinCases() {
    const auto& a = TestCertificates::leafA();
    const auto& b = TestCertificates::leafB();
    const QString fingerprintA = TestCertificates::fingerprint(a.certificate);
    const QString fingerprintB = TestCertificates::fingerprint(b.certificate);
    return {
        {"self-signed leaf naming another host", {a.certificate}, a.key, fingerprintA, true},
        {"another certificate", {b.certificate}, b.key, fingerprintA, false},
        {"chain judged by its first certificate", TestCertificates::chainAB(), a.key, fingerprintA,
         true},
        {"chain whose second certificate matches", TestCertificates::chainAB(), a.key, fingerprintB,
         false},
        {"upper-case fingerprint of the right certificate",
         {a.certificate},
         a.key,
         fingerprintA.toUpper(),
         false},
    };
}

// Hidden entries are listed too, so a leftover partial file whose name starts with a dot would
// still be noticed.
QStringList folderEntries(const QString& path) {
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// The phone hands out the token "very-secret" and lists nothing; the client pairs with it.
void pairWithEmptyPhone(TestPhoneServer& server, PhoneClient& client) {
    // The handler stays installed after pairing, so later page requests get an empty page until a
    // test replaces it.
    server.setHandler([](const TestRequest& request) {
        if (request.path == "/v1/pair")
            return TestResponse{200, R"({"token":"very-secret"})"};
        return TestResponse{200, emptyPage};
    });
    // A failed ASSERT leaves only this helper, not the test that called it; callers therefore wrap
    // the call in ASSERT_NO_FATAL_FAILURE. On success the server has counted one request.
    PendingTask pair(client.pair(QStringLiteral("123456")));
    ASSERT_TRUE(pair.wait());
    ASSERT_FALSE(pair.failed());
}

} // namespace

TEST(CertificatePin, isTheLowerCaseSha256OfTheLeafDer) {
    const QSslCertificate leaf = TestCertificates::leafA().certificate;
    const QString expected = TestCertificates::fingerprint(leaf);
    EXPECT_EQ(CertificatePin::fingerprint(leaf), expected);
    // SHA-256 gives 32 bytes, written as two hex digits each: 64 characters.
    EXPECT_EQ(expected.size(), 64);
    EXPECT_TRUE(CertificatePin::matches(leaf, expected));
    EXPECT_FALSE(CertificatePin::matches(leaf, expected.toUpper()));
    // A null certificate, as when a peer presents none, must not match a real fingerprint.
    EXPECT_FALSE(CertificatePin::matches(QSslCertificate(), expected));
}

TEST(Pinning, connectionsAreJudgedByTheLeafFingerprintAlone) {
    for (const PinCase& pin : pinCases()) {
        SCOPED_TRACE(pin.label);
        // A new server and client for each case keep connections and counters of one case out of
        // the next.
        TestPhoneServer server;
        server.useChain(pin.chain, pin.key);
        ASSERT_TRUE(server.listen());
        server.setHandler([](const TestRequest&) { return TestResponse{200, emptyPage}; });
        Phone phone = server.phone();
        // Replaces the fingerprint supplied by the server, so that the case alone decides what the
        // client expects.
        phone.fingerprint = pin.fingerprint;
        PhoneClient client(phone);

        // Twice: the second request must not slip through on a connection kept from the first.
        for (int attempt = 0; attempt < 2; ++attempt) {
            PendingTask page(client.page(std::nullopt));
            ASSERT_TRUE(page.wait());
            if (pin.accepted) {
                EXPECT_FALSE(page.failed());
                continue;
            }
            ASSERT_TRUE(page.failed());
            EXPECT_TRUE(isIdentityRefusal(page.error())) << describe(page.error()).toStdString();
        }
        if (pin.accepted) {
            // One request per attempt, with nothing repeated behind the caller's back.
            EXPECT_EQ(server.requestCount(), 2);
        } else {
            EXPECT_GE(server.acceptedConnections(), 1); // the server was reached and refused
            EXPECT_EQ(server.requestCount(), 0);
            // Stricter than the request count: even a part of a request that never became complete
            // would show up here.
            EXPECT_EQ(server.applicationBytesReceived(), 0);
        }
    }
}

// Originals are pinned the same way: a refused certificate ends the handshake before the request,
// token included, is sent, and leaves no file.
TEST(Pinning, downloadsAreJudgedByTheLeafFingerprintAlone) {
    // Declared outside the loop because the handler captures it by reference and answers with it.
    // Its 14 bytes are also the size announced in media.
    const QByteArray original = "original bytes";
    Media media;
    media.id = 7;
    media.size = original.size();
    for (const PinCase& pin : pinCases()) {
        SCOPED_TRACE(pin.label);
        TestPhoneServer server;
        server.useChain(pin.chain, pin.key);
        ASSERT_TRUE(server.listen());
        server.setHandler([&](const TestRequest& request) {
            if (request.path == "/v1/pair")
                return TestResponse{200, R"({"token":"very-secret"})"};
            return TestResponse{200, original};
        });
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        Phone phone = server.phone();
        phone.fingerprint = pin.fingerprint;
        PhoneClient client(phone);
        // Pairing needs a connection that passes the pin, so only the accepted cases can obtain a
        // token.
        if (pin.accepted) {
            PendingTask pair(client.pair(QStringLiteral("123456")));
            ASSERT_TRUE(pair.wait());
            ASSERT_FALSE(pair.failed());
        }

        for (int attempt = 0; attempt < 2; ++attempt) {
            PendingTask download(downloadToPart(client, media, folder.path()));
            ASSERT_TRUE(download.wait());
            if (pin.accepted) {
                ASSERT_FALSE(download.failed()) << describe(download.error()).toStdString();
                QFile file(download.value());
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                EXPECT_EQ(file.readAll(), original);
                // Empties the folder again, so the second attempt starts under the same conditions
                // as the first. QFile closes the file before removing it.
                EXPECT_TRUE(file.remove());
                continue;
            }
            ASSERT_TRUE(download.failed());
            EXPECT_TRUE(isIdentityRefusal(download.error()))
                << describe(download.error()).toStdString();
            // Checked after each attempt, so a file left by the first could not be hidden by the
            // second.
            EXPECT_EQ(folderEntries(folder.path()), QStringList());
        }
        if (pin.accepted) {
            // One pairing plus two downloads. Being an ASSERT, it also makes sure there is a last
            // request to look at below.
            ASSERT_EQ(server.requestCount(), 3);
            EXPECT_EQ(server.requests().constLast().headers.value("authorization"),
                      "Bearer very-secret");
        } else {
            EXPECT_GE(server.acceptedConnections(), 2); // both attempts reached the server
            EXPECT_EQ(server.requestCount(), 0);
            EXPECT_EQ(server.applicationBytesReceived(), 0);
        }
    }
}

TEST(Pinning, aCertificateChangeMidSessionNeverReceivesTheToken) {
    TestPhoneServer server;
    ASSERT_TRUE(server.listen());
    PhoneClient client(server.phone());
    ASSERT_NO_FATAL_FAILURE(pairWithEmptyPhone(server, client));

    // Another machine takes over the address with its own certificate.
    server.useChain({TestCertificates::leafB().certificate}, TestCertificates::leafB().key);
    // Has to follow the change of certificate: connections opened under the old one would
    // otherwise go on serving requests, and no new handshake would test the pin.
    server.closeAllConnections();
    // Pairing has already sent bytes, so the check below is for no growth, not for zero.
    const qint64 bytesBefore = server.applicationBytesReceived();
    const int connectionsBefore = server.acceptedConnections();
    // Held by pointer, so a growing vector moves only the pointers and the running tasks keep
    // their addresses.
    std::vector<std::unique_ptr<PendingTask<MediaPage>>> pages;
    // The six requests are started before the first is awaited, so they compete for connections
    // while the client meets the new certificate.
    for (int i = 0; i < 6; ++i)
        pages.push_back(std::make_unique<PendingTask<MediaPage>>(client.page(std::nullopt)));
    for (const auto& page : pages) {
        ASSERT_TRUE(page->wait());
        EXPECT_TRUE(isIdentityRefusal(page->error()));
    }
    // Without a new connection the unchanged byte count would prove nothing.
    EXPECT_GT(server.acceptedConnections(), connectionsBefore);
    EXPECT_EQ(server.applicationBytesReceived(), bytesBefore);
    // The one request is the pairing from before the change.
    EXPECT_EQ(server.requestCount(), 1);
}

TEST(Pinning, aServerAskingForHttpAuthenticationIsRefused) {
    TestPhoneServer server;
    ASSERT_TRUE(server.listen());
    server.setHandler([](const TestRequest&) {
        return TestResponse{401, "", {{"WWW-Authenticate", "Basic realm=\"phone\""}}};
    });
    // This client has not paired, so it holds no token and an authorization header could only come
    // from an answer to the challenge.
    PhoneClient client(server.phone());
    PendingTask page(client.page(std::nullopt));
    ASSERT_TRUE(page.wait());
    ASSERT_TRUE(page.failed());
    // The refused challenge reaches the caller as a cancellation, not as an ordinary 401.
    EXPECT_TRUE(isCancellationError(page.error())) << describe(page.error()).toStdString();
    // No credentials were offered in a second try.
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_FALSE(server.requests().constFirst().headers.contains("authorization"));

    // The same for an original, which leaves no file behind.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    Media media;
    media.id = 1;
    PendingTask download(downloadToPart(client, media, folder.path()));
    ASSERT_TRUE(download.wait());
    ASSERT_TRUE(download.failed());
    EXPECT_TRUE(isCancellationError(download.error())) << describe(download.error()).toStdString();
    // One for the page and one for the download; a second try with credentials would make it
    // three.
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_FALSE(server.requests().constLast().headers.contains("authorization"));
    EXPECT_EQ(folderEntries(folder.path()), QStringList());
}

// The server asks for credentials the client could give (Basic, Digest, ...): refused. A Bearer
// challenge is only the phone saying the token is not (or no longer) good: a plain 401.
TEST(Pinning, onlyAnswerableChallengesAreRefused) {
    struct Case {
        QByteArray challenge;
        bool refused;
    };
    // A header may name several schemes, so Basic after Bearer still counts, and lower-case
    // "negotiate" shows that case is ignored. In the last case "basic" is the name of a parameter,
    // not a scheme, and must not be mistaken for one.
    const QList<Case> cases = {
        {"Digest realm=\"phone\", nonce=\"abc\"", true},
        {"Bearer realm=\"phone\", Basic realm=\"phone\"", true},
        {"NTLM", true},
        {"negotiate", true},
        {"Bearer", false},
        {"Bearer realm=\"phone\", error=\"invalid_token\"", false},
        {"Custom basic=\"no\"", false},
    };
    TestPhoneServer server;
    ASSERT_TRUE(server.listen());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    PhoneClient client(server.phone());
    Media media;
    media.id = 1;
    media.size = 3;
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.challenge.toStdString());
        // Captures the case by reference, which holds because both requests are awaited before the
        // loop moves on.
        server.setHandler([&](const TestRequest&) {
            return TestResponse{
                401, R"({"error":"Pair again."})", {{"WWW-Authenticate", testCase.challenge}}};
        });
        PendingTask page(client.page(std::nullopt));
        PendingTask download(downloadToPart(client, media, folder.path()));
        ASSERT_TRUE(page.wait());
        ASSERT_TRUE(download.wait());
        for (const std::exception_ptr& error : {page.error(), download.error()}) {
            if (testCase.refused) {
                EXPECT_TRUE(isCancellationError(error)) << describe(error).toStdString();
            } else {
                EXPECT_TRUE(isTokenRefused(error)) << describe(error).toStdString();
            }
        }
        if (!testCase.refused) {
            // The page request passes on the error text from the JSON body, while the download
            // reports a general message with the status code.
            EXPECT_EQ(describe(page.error()), QStringLiteral("Pair again."));
            EXPECT_EQ(describe(download.error()),
                      QStringLiteral("Phone unavailable (401). Open Orrila on your phone."));
        }
        EXPECT_EQ(folderEntries(folder.path()), QStringList());
    }
}

// The attack on a pin checked after the handshake: another machine takes over the phone's address
// with its own certificate and a slow handshake; one request is cancelled and one times out while
// that handshake runs; then every kind of request follows. None may ever reach it.
TEST(Pinning, aHandshakeOutlivingItsRequestNeverCarriesTheNext) {
    TestPhoneServer server;
    ASSERT_TRUE(server.listen());
    PhoneClient client(server.phone());
    ASSERT_NO_FATAL_FAILURE(pairWithEmptyPhone(server, client));

    server.useChain({TestCertificates::leafB().certificate}, TestCertificates::leafB().key);
    server.closeAllConnections();
    // Far longer than the 300 ms idle limit set below and far shorter than the normal 20 s, so the
    // same delay times out one request and lets the later ones reach the verdict on the
    // certificate.
    server.setHandshakeDelay(1500);
    const qint64 bytesBefore = server.applicationBytesReceived();
    const int requestsBefore = server.requestCount();

    // Cancelled once the impostor holds its connection in the handshake.
    const int accepted = server.acceptedConnections();
    const CancelToken cancel = makeCancelToken();
    PendingTask cancelled(client.page(std::nullopt, cancel));
    // Cancelling before the server has accepted the connection might stop the request before a
    // handshake had begun, and the case would not be tested.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.acceptedConnections() > accepted; }, 30000));
    cancel->cancel();
    // No wait here: cancelling has to settle the task at once.
    ASSERT_TRUE(cancelled.done());
    EXPECT_TRUE(isCancellationError(cancelled.error()));

    // Timed out during the handshake.
    PhoneClientTestAccess::setTimeouts(client, std::chrono::milliseconds(300),
                                       std::chrono::milliseconds(60000));
    PendingTask timedOut(client.smsPage(std::nullopt));
    ASSERT_TRUE(timedOut.wait());
    try {
        std::rethrow_exception(timedOut.error());
    } catch (const TransportError& error) {
        EXPECT_EQ(error.kind(), TransportError::Kind::timedOut);
    } catch (const std::exception& other) {
        ADD_FAILURE() << "expected a timeout, got " << other.what();
    }
    PhoneClientTestAccess::setTimeouts(client, std::chrono::seconds(20),
                                       std::chrono::seconds(1800));
    // Both abandoned handshakes are over (completed, or closed by the client) before the next
    // requests come.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return server.settledHandshakes() >= server.acceptedConnections(); }, 30000));

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    Media media;
    media.id = 3;
    media.size = 10;
    // The seven requests are started before one is awaited, so none can profit from the verdict on
    // another.
    PendingTask sms(client.smsPage(std::nullopt));
    PendingTask sendText(client.sendClipboard(QStringLiteral("planted")));
    PendingTask readText(client.phoneClipboard());
    PendingTask repair(client.pair(QStringLiteral("654321")));
    PendingTask page(client.page(std::nullopt));
    PendingTask thumbnail(client.thumbnail(media));
    PendingTask download(downloadToPart(client, media, folder.path()));
    // The tasks carry different result types, so each is wrapped in a function yielding only its
    // error. Null stands for success and for a wait that ran out, and both fail the test.
    const std::vector<std::pair<const char*, std::function<std::exception_ptr()>>> outcomes = {
        {"sms", [&] { return sms.wait() ? sms.error() : nullptr; }},
        {"send clipboard", [&] { return sendText.wait() ? sendText.error() : nullptr; }},
        {"read clipboard", [&] { return readText.wait() ? readText.error() : nullptr; }},
        {"pair", [&] { return repair.wait() ? repair.error() : nullptr; }},
        {"page", [&] { return page.wait() ? page.error() : nullptr; }},
        {"thumbnail", [&] { return thumbnail.wait() ? thumbnail.error() : nullptr; }},
        {"download", [&] { return download.wait() ? download.error() : nullptr; }},
    };
    for (const auto& [kind, outcome] : outcomes) {
        SCOPED_TRACE(kind);
        const std::exception_ptr error = outcome();
        // The null test comes first because isIdentityRefusal needs a stored exception.
        EXPECT_TRUE(error && isIdentityRefusal(error))
            << (error ? describe(error).toStdString() : "accepted by the impostor");
    }
    EXPECT_EQ(server.applicationBytesReceived(), bytesBefore);
    EXPECT_EQ(server.requestCount(), requestsBefore);
    EXPECT_EQ(folderEntries(folder.path()), QStringList());
}

// A connection outlives the request that opened it. A server asking to handshake again on it (the
// pin check would run again, for a request long gone) is refused; the client goes on.
TEST(Pinning, aServerAskingToHandshakeAgainIsRefused) {
    const auto& a = TestCertificates::leafA();
    // TLS 1.2 is forced because TLS 1.3 has no renegotiation, so the server would have no way to
    // ask for it.
    RenegotiatingServer server(a.certificate, a.key, emptyPage, TLS1_2_VERSION, TLS1_2_VERSION);
    PhoneClient client(server.phone());
    for (int i = 0; i < 4; ++i) {
        PendingTask page(client.page(std::nullopt));
        ASSERT_TRUE(page.wait());
        // Only the first request must succeed. Later ones may meet a connection that is ending
        // because of the refused handshake, so they just have to finish.
        if (i == 0) {
            EXPECT_FALSE(page.failed()) << describe(page.error()).toStdString();
        }
    }
    // Shows that the server did ask, without which zero renegotiations would mean nothing.
    EXPECT_GE(server.helloRequests, 1);
    EXPECT_EQ(server.renegotiations, 0);
}

// Run under a system policy that allows TLS 1.0 (see openssl-legacy.cnf): the client still asks
// for TLS 1.2 at least, and a server offering less is never sent a byte.
TEST(Pinning, serversOfferingLessThanTls12AreRefused) {
    const auto& a = TestCertificates::leafA();
    // The same version is passed for both limits, so the server has nothing newer to fall back on.
    for (const int version : {TLS1_VERSION, TLS1_1_VERSION}) {
        SCOPED_TRACE(version);
        RenegotiatingServer server(a.certificate, a.key, emptyPage, version, version);
        PhoneClient client(server.phone());
        PendingTask page(client.page(std::nullopt));
        ASSERT_TRUE(page.wait());
        EXPECT_TRUE(page.failed());
        EXPECT_EQ(server.handshakes, 0);
        // A failure counted by the server shows that the client reached it and that the versions,
        // not a missing connection, ended the request.
        EXPECT_GE(server.failedHandshakes, 1);
        EXPECT_EQ(server.requests, 0);
    }
}
