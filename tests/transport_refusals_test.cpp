// How the model reports what the transport refuses: a certificate that is not the phone's is
// said; the user's own cancellations are not; a Bearer 401 on a download unpairs.
#include "support/ModelFixture.h"
#include "support/TestCertificates.h"

namespace {

const QString refusedText =
    QStringLiteral("Couldn\u2019t verify this phone\u2019s identity. Refusing the connection.");

class TransportTest : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        phone.media = {FakePhone::item(1, 5000), FakePhone::item(2, 1234)};
        ASSERT_TRUE(pairWith(phone));
        ASSERT_TRUE(model->session()->message().isEmpty());
    }
    FakePhone phone;
};

TEST_F(TransportTest, AnImpostorCertificateIsReportedAndNeverContacted) {
    // Another machine takes over the phone's address with its own certificate.
    TestPhoneServer& server = phone.server();
    server.useChain({TestCertificates::leafB().certificate}, TestCertificates::leafB().key);
    server.closeAllConnections();
    const qint64 bytes = server.applicationBytesReceived();
    const int requests = server.requestCount();
    const int accepted = server.acceptedConnections();

    model->media()->refresh();
    ASSERT_TRUE(waitUntil([&] { return !model->session()->message().isEmpty(); }));
    EXPECT_EQ(model->session()->message(), refusedText);
    model->sms()->refreshSms();
    ASSERT_TRUE(waitUntil([&] { return !model->sms()->smsError().isEmpty(); }));
    EXPECT_EQ(model->sms()->smsError(), refusedText);

    EXPECT_GT(server.acceptedConnections(), accepted);
    EXPECT_EQ(server.applicationBytesReceived(), bytes);
    EXPECT_EQ(server.requestCount(), requests);
}

TEST_F(TransportTest, CancellationsByTheUserStaySilent) {
    // A tile leaving the view while its thumbnail is on the way.
    phone.hold(QStringLiteral("/v1/media/1/thumbnail"));
    const CancelToken tile = makeCancelToken();
    std::optional<std::optional<QImage>> image;
    std::exception_ptr error;
    bool done = false;
    auto runner = settle(model->thumbnails()->thumbnail(phone.media[0], tile), image, error, done);
    ASSERT_TRUE(phone.waitForHeld());
    tile->cancel();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(error);
    EXPECT_TRUE(image && !image->has_value());
    phone.release();

    // A refresh and an SMS load running when the program shuts down.
    phone.hold(QStringLiteral("/v1/media"));
    phone.hold(QStringLiteral("/v1/sms"));
    model->media()->refresh();
    model->sms()->refreshSms();
    ASSERT_TRUE(phone.waitForHeld(2));
    model->shutdown();
    QTest::qWait(100);
    EXPECT_TRUE(model->session()->message().isEmpty()) << model->session()->message().toStdString();
    EXPECT_TRUE(model->sms()->smsError().isEmpty()) << model->sms()->smsError().toStdString();
    EXPECT_TRUE(model->session()->paired());
}

TEST_F(TransportTest, ADownloadRefusedWithABearerChallengeUnpairs) {
    phone.replyWith(QStringLiteral("/v1/media/1/original"),
                    TestResponse{401,
                                 R"({"error":"Pair again."})",
                                 {{"WWW-Authenticate", R"(Bearer realm="phone")"}}});
    EXPECT_THROW((void)await(model->originals()->localFile(phone.media[0])), MediaFailure);
    EXPECT_FALSE(model->session()->paired());
    EXPECT_TRUE(model->media()->items().isEmpty());
    EXPECT_EQ(model->session()->message(),
              QStringLiteral("Phone unavailable (401). Open Orrila on your phone."));
    EXPECT_TRUE(folderEntries().isEmpty());
}

} // namespace
