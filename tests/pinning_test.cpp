#include "protocol/CertificatePin.h"
#include "protocol/Errors.h"
#include "protocol/PhoneClient.h"
#include "support/PendingTask.h"
#include "support/TestCertificates.h"
#include "support/TestPhoneServer.h"

#include <gtest/gtest.h>

namespace {

const QByteArray emptyPage = R"({"items":[],"more":false,"mode":"fast"})";

bool isCancellationError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TransportError& transport) {
        return transport.code() == TransportError::cancelledCode;
    } catch (...) {
        return false;
    }
}

// The server presents `chain`; the client expects `fingerprint`.
struct PinCase {
    const char* label;
    QList<QSslCertificate> chain;
    QSslKey key;
    QString fingerprint;
    bool accepted;
};

} // namespace

TEST(CertificatePin, isTheLowerCaseSha256OfTheLeafDer) {
    const QSslCertificate leaf = TestCertificates::leafA().certificate;
    const QString expected = TestCertificates::fingerprint(leaf);
    EXPECT_EQ(CertificatePin::fingerprint(leaf), expected);
    EXPECT_EQ(expected.size(), 64);
    EXPECT_TRUE(CertificatePin::matches(leaf, expected));
    EXPECT_FALSE(CertificatePin::matches(leaf, expected.toUpper()));
    EXPECT_FALSE(CertificatePin::matches(QSslCertificate(), expected));
}

TEST(Pinning, connectionsAreJudgedByTheLeafFingerprintAlone) {
    const auto& a = TestCertificates::leafA();
    const auto& b = TestCertificates::leafB();
    const QString fingerprintA = TestCertificates::fingerprint(a.certificate);
    const QString fingerprintB = TestCertificates::fingerprint(b.certificate);
    const QList<PinCase> cases = {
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
    for (const PinCase& pin : cases) {
        SCOPED_TRACE(pin.label);
        TestPhoneServer server;
        server.useChain(pin.chain, pin.key);
        ASSERT_TRUE(server.listen());
        server.setHandler([](const TestRequest&) { return TestResponse{200, emptyPage}; });
        Phone phone = server.phone();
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
            EXPECT_TRUE(isCancellationError(page.error())) << describe(page.error()).toStdString();
        }
        if (pin.accepted) {
            EXPECT_EQ(server.requestCount(), 2);
        } else {
            EXPECT_GE(server.acceptedConnections(), 1); // the server was reached and refused
            EXPECT_EQ(server.requestCount(), 0);
            EXPECT_EQ(server.applicationBytesReceived(), 0);
        }
    }
}

TEST(Pinning, aCertificateChangeMidSessionNeverReceivesTheToken) {
    TestPhoneServer server;
    ASSERT_TRUE(server.listen());
    server.setHandler([](const TestRequest& request) {
        if (request.path == "/v1/pair")
            return TestResponse{200, R"({"token":"very-secret"})"};
        return TestResponse{200, emptyPage};
    });
    PhoneClient client(server.phone());
    PendingTask pair(client.pair(QStringLiteral("123456")));
    ASSERT_TRUE(pair.wait());
    ASSERT_FALSE(pair.failed());

    // Another machine takes over the address with its own certificate.
    server.useChain({TestCertificates::leafB().certificate}, TestCertificates::leafB().key);
    server.closeAllConnections();
    const qint64 bytesBefore = server.applicationBytesReceived();
    const int connectionsBefore = server.acceptedConnections();
    std::vector<std::unique_ptr<PendingTask<MediaPage>>> pages;
    for (int i = 0; i < 6; ++i)
        pages.push_back(std::make_unique<PendingTask<MediaPage>>(client.page(std::nullopt)));
    for (const auto& page : pages) {
        ASSERT_TRUE(page->wait());
        EXPECT_TRUE(isCancellationError(page->error()));
    }
    EXPECT_GT(server.acceptedConnections(), connectionsBefore);
    EXPECT_EQ(server.applicationBytesReceived(), bytesBefore);
    EXPECT_EQ(server.requestCount(), 1);
}

TEST(Pinning, aServerAskingForHttpAuthenticationIsRefused) {
    TestPhoneServer server;
    ASSERT_TRUE(server.listen());
    server.setHandler([](const TestRequest&) {
        return TestResponse{401, "", {{"WWW-Authenticate", "Basic realm=\"phone\""}}};
    });
    PhoneClient client(server.phone());
    PendingTask page(client.page(std::nullopt));
    ASSERT_TRUE(page.wait());
    ASSERT_TRUE(page.failed());
    EXPECT_TRUE(isCancellationError(page.error())) << describe(page.error()).toStdString();
    // No credentials were offered in a second try.
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_FALSE(server.requests().constFirst().headers.contains("authorization"));
}
