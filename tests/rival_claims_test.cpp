// Two devices claiming one phone id: the genuine phone and an impostor with a TLS server of its
// own that would relay the code. The code reaches the impostor in no case.
#include "support/ModelFixture.h"

#include "model/IdentityClaims.h"
#include "model/PhoneIdentities.h"

#include <QSettings>

namespace {

const QString genuineService = QStringLiteral("Orrila Pixel");
const QString impostorService = QStringLiteral("Orrila Pixel (2)");
const QString identityChanged =
    QStringLiteral("This phone\u2019s identity changed. Refusing the connection.");

enum class Step { genuine, impostor, genuineLeaves, impostorLeaves };

struct RivalCase {
    const char* name;
    bool remembered; // the genuine phone was paired before
    QList<Step> steps;
    // Then the user types the code the phone shows.
    bool pairs;           // the pairing goes through, to the genuine phone
    bool genuineSelected; // else the impostor's claim is the one selected
    IdentityClaims::Standing standing;
};

class RivalClaimsTest : public ModelFixture {};

TEST_F(RivalClaimsTest, TheCodeNeverReachesAnImpostor) {
    using enum Step;
    using enum IdentityClaims::Standing;
    const QList<RivalCase> cases = {
        {"known, impostor second", true, {genuine, impostor}, true, true, knownAmongOthers},
        {"known, impostor first", true, {impostor, genuine}, true, true, knownAmongOthers},
        {"unknown, impostor second", false, {genuine, impostor}, false, true, rivals},
        {"unknown, impostor first", false, {impostor, genuine}, false, false, rivals},
        {"known, the genuine one says goodbye",
         true,
         {genuine, impostor, genuineLeaves},
         false,
         false,
         survivor},
        {"unknown, the genuine one says goodbye",
         false,
         {genuine, impostor, genuineLeaves},
         false,
         false,
         survivor},
        {"known, the impostor leaves",
         true,
         {impostor, genuine, impostorLeaves},
         true,
         true,
         clear},
        // Nothing tells the survivor from an impostor: it must announce anew.
        {"unknown, the impostor leaves",
         false,
         {genuine, impostor, impostorLeaves},
         false,
         true,
         survivor},
    };
    for (const RivalCase& c : cases) {
        SCOPED_TRACE(c.name);
        QSettings().clear();
        makeModel();
        FakePhone phone;
        FakePhone other(true);
        const Phone genuineClaim = phone.phone();
        // The impostor copies everything it can see: the id, the name, the model.
        const Phone impostorClaim = other.phone();
        ASSERT_EQ(impostorClaim.id, genuineClaim.id);
        ASSERT_NE(impostorClaim.fingerprint, genuineClaim.fingerprint);
        if (c.remembered)
            PhoneIdentities::remember(genuineClaim.id, genuineClaim.fingerprint);
        for (const Step step : c.steps) {
            switch (step) {
            case genuine:
                advertise(genuineClaim, genuineService);
                break;
            case impostor:
                advertise(impostorClaim, impostorService);
                break;
            case genuineLeaves:
                withdraw(genuineClaim.id, genuineService);
                break;
            case impostorLeaves:
                withdraw(impostorClaim.id, impostorService);
                break;
            }
        }
        ASSERT_TRUE(model->session()->selected());
        EXPECT_EQ(model->session()->selected()->fingerprint,
                  c.genuineSelected ? genuineClaim.fingerprint : impostorClaim.fingerprint);
        EXPECT_EQ(model->session()->phones().size(), 1);
        const QString warning = IdentityClaims::warning(c.standing, genuineClaim.fingerprint);
        EXPECT_EQ(model->session()->claimWarning(), warning);

        model->session()->pair(phone.code);
        if (c.pairs) {
            ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
            EXPECT_TRUE(model->session()->paired());
            EXPECT_EQ(phone.count(QStringLiteral("/v1/pair")), 1);
        } else {
            // Refused before any exchange could start.
            EXPECT_FALSE(model->session()->busy());
            EXPECT_FALSE(model->session()->paired());
            EXPECT_EQ(model->session()->message(), warning);
            // Nothing to trust either.
            EXPECT_TRUE(model->session()->rememberedIdentity().isEmpty());
            EXPECT_EQ(phone.server().acceptedConnections(), 0);
        }
        // The impostor heard nothing: no pairing request, no byte, not even a connection.
        EXPECT_EQ(other.server().requestCount(), 0);
        EXPECT_EQ(other.server().applicationBytesReceived(), 0);
        EXPECT_EQ(other.server().acceptedConnections(), 0);
        EXPECT_EQ(PhoneIdentities::remembered(genuineClaim.id),
                  c.remembered || c.pairs ? std::optional(genuineClaim.fingerprint) : std::nullopt);
    }
}

TEST_F(RivalClaimsTest, ARivalArrivingDuringAPairingStopsIt) {
    FakePhone phone;
    FakePhone impostor(true);
    phone.hold(QStringLiteral("/v1/pair"));
    advertise(phone.phone(), genuineService);
    model->session()->pair(phone.code);
    ASSERT_TRUE(phone.waitForHeld());

    advertise(impostor.phone(), impostorService);
    EXPECT_FALSE(model->session()->busy());
    EXPECT_EQ(model->session()->claimWarning(),
              IdentityClaims::warning(IdentityClaims::Standing::rivals, {}));
    phone.release();
    // The answer of the pairing given up is not taken: nothing paired, nothing remembered.
    ASSERT_TRUE(waitUntil([&] { return phone.server().pendingRequests() == 0; }));
    model->session()->pair(phone.code);
    EXPECT_FALSE(model->session()->paired());
    EXPECT_EQ(PhoneIdentities::remembered(phone.phone().id), std::nullopt);
    EXPECT_EQ(impostor.server().acceptedConnections(), 0);
}

TEST_F(RivalClaimsTest, AResetPhoneStillComesBack) {
    // Goodbye first, then the new identity: one claim at a time, no conflict.
    FakePhone phone;
    ASSERT_TRUE(pairWith(phone));
    withdraw(phone.phone().id);
    FakePhone reset(true);
    advertise(reset.phone());
    EXPECT_EQ(model->session()->selected(), reset.phone());
    EXPECT_TRUE(model->session()->claimWarning().isEmpty());
    // The changed identity's own flow: refused at once, and offered for trust.
    EXPECT_EQ(model->session()->message(), identityChanged);
    EXPECT_EQ(model->session()->rememberedIdentity(), phone.phone().fingerprint);
    model->session()->pair(reset.code);
    EXPECT_EQ(model->session()->message(), identityChanged);
    EXPECT_EQ(model->session()->rememberedIdentity(), phone.phone().fingerprint);

    // Without a remembered identity the reset phone simply pairs.
    QSettings().clear();
    makeModel();
    FakePhone fresh;
    advertise(fresh.phone());
    withdraw(fresh.phone().id);
    advertise(reset.phone());
    model->session()->pair(reset.code);
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    EXPECT_TRUE(model->session()->paired());
}

TEST_F(RivalClaimsTest, ALookAlikeIdentityIsRefusedWithNothingToTrust) {
    // What the user saw before, "Identity: " and eight digits, is the impostor's too: the
    // remembered identity is built to share its last eight digits, as a ground certificate would.
    FakePhone impostor(true);
    const Phone advertised = impostor.phone();
    FakePhone genuine;
    const QString remembered =
        genuine.phone().fingerprint.left(56) + advertised.fingerprint.right(8);
    ASSERT_NE(remembered, advertised.fingerprint);
    PhoneIdentities::remember(advertised.id, remembered);

    advertise(advertised);
    ASSERT_EQ(model->session()->selected(), advertised);
    const QString imitation = QStringLiteral(
        "Another device is imitating this phone\u2019s identity. Refusing the connection.");
    for (int attempt = 0; attempt < 2; ++attempt) {
        model->session()->pair(impostor.code);
        EXPECT_EQ(model->session()->message(), imitation);
        EXPECT_FALSE(model->session()->busy());
        // No offer to trust it, and a confirmation from anywhere trusts nothing.
        EXPECT_TRUE(model->session()->rememberedIdentity().isEmpty());
        model->session()->trustNewIdentity(advertised.fingerprint);
    }
    EXPECT_EQ(impostor.server().acceptedConnections(), 0);
    EXPECT_EQ(PhoneIdentities::remembered(advertised.id), remembered);
}

} // namespace
