// A flood of advertisements through the real Avahi daemon of ./test's namespace, against the
// real model: the phone is listed again once the flood is withdrawn.
#include "support/AvahiPublisher.h"
#include "support/MdnsFlood.h"
#include "support/SeamFakes.h"

#include "model/BrowserModel.h"
#include "model/IdentityClaims.h"
#include "protocol/PhoneDiscovery.h"
#include "store/OriginalStore.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr int flood = 10'000;
constexpr int patienceMs = 120'000;
const QString fingerprint =
    QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

class DiscoveryFloodTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("ORRILA_AVAHI"))
            GTEST_SKIP() << "needs an Avahi daemon in a private network namespace: run ./test, "
                            "or set ORRILA_AVAHI=1 inside a namespace from scripts/netns.sh";
        ASSERT_TRUE(downloads.isValid());
        QSettings().clear();
        model = std::make_unique<BrowserModel>(std::make_unique<OriginalStore>(downloads.path()),
                                               nullptr, std::make_unique<FakeFileManager>(),
                                               std::make_unique<FakeClipboard>(),
                                               std::make_unique<FakeNotifications>());
    }

    // How many listed phones are this test's, of the flood and the phone.
    [[nodiscard]] int listed(const QString& prefix) const {
        const QList<Phone>& phones = model->session()->phones();
        return int(std::count_if(phones.cbegin(), phones.cend(),
                                 [&](const Phone& phone) { return phone.id.startsWith(prefix); }));
    }
    [[nodiscard]] std::optional<Phone> phone() const {
        for (const Phone& listed : model->session()->phones()) {
            if (listed.id == phoneId)
                return listed;
        }
        return std::nullopt;
    }

    const QString token = QUuid::createUuid().toString(QUuid::Id128).left(12);
    const QString phonePrefix = token + QStringLiteral("-phone");
    const QString floodPrefix = token + QStringLiteral("-flood");
    const QString phoneId = phonePrefix + QStringLiteral("-0");
    QTemporaryDir downloads;
    std::unique_ptr<BrowserModel> model;
};

TEST_F(DiscoveryFloodTest, ThePhoneIsListedAgainOnceTheFloodIsWithdrawn) {
    QElapsedTimer clock;
    clock.start();
    AvahiPublisher genuine;
    ASSERT_TRUE(genuine.publish(phonePrefix, 1, fingerprint, patienceMs))
        << genuine.error().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return phone().has_value(); }, patienceMs));

    // Usable advertisements, every one answering: none of them gives its place up.
    MdnsFlood others(floodPrefix, flood, fingerprint);
    ASSERT_TRUE(others.announce()) << others.error().toStdString();
    const qint64 published = clock.elapsed();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return listed(floodPrefix) == PhoneDiscovery::maxServices - 1; }, patienceMs));
    EXPECT_TRUE(phone().has_value()) << "the flood pushed out a phone that answers";

    // The phone restarts sharing while the table is full: it waits behind the flood.
    genuine.withdraw();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !phone().has_value(); }, patienceMs));
    ASSERT_TRUE(genuine.publish(phonePrefix, 1, fingerprint, patienceMs))
        << genuine.error().toStdString();
    const qint64 full = clock.elapsed();

    ASSERT_TRUE(others.withdraw()) << others.error().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return phone().has_value() && listed(floodPrefix) == 0; },
                                patienceMs))
        << listed(floodPrefix) << " of the flood listed, the phone "
        << (phone() ? "listed" : "not listed");
    // Once discovery has seen everything again, it vouches for the phone as the only one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return phone() && phone()->claim == Phone::Claim::alone; },
                                patienceMs));
    // Phones of earlier runs may linger in the daemon's cache, so the user picks this one; its
    // claim stands clear, and pairing with it is allowed.
    model->select(*phone());
    ASSERT_TRUE(model->session()->selected().has_value());
    EXPECT_EQ(model->session()->selected()->id, phoneId);
    EXPECT_EQ(model->session()->standing(), IdentityClaims::Standing::clear);
    std::printf("flood of %d: published in %lld ms, table full at %lld ms, phone back and vouched "
                "for at %lld ms\n",
                flood, published, full, clock.elapsed());
}

} // namespace
