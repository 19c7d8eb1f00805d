// Pairing, the remembered phone identity, and media paging.
#include "support/ModelFixture.h"

#include "model/PhoneIdentities.h"

#include <QSettings>
#include <vector>

namespace {
const QString identityChanged =
    QStringLiteral("This phone\u2019s identity changed. Refusing the connection.");

QList<qint64> ids(const QList<Media>& items) {
    QList<qint64> result;
    for (const Media& media : items)
        result.append(media.id);
    return result;
}

QList<Media> numbered(qint64 from, qint64 to) {
    QList<Media> items;
    for (qint64 id = from; id <= to; ++id)
        items.append(FakePhone::item(id));
    return items;
}

QString remembered(const QString& id) {
    return QSettings().value(QStringLiteral("phone-identity-") + id).toString();
}
} // namespace

class PairingTest : public ModelFixture {};

TEST_F(PairingTest, FirstPairingRemembersTheIdentityAndListsTheFirstPage) {
    FakePhone phone;
    phone.media = numbered(1, 5);
    phone.mode = ServingMode::light;
    model->select(phone.phone());
    EXPECT_FALSE(QSettings().contains(QStringLiteral("phone-identity-p1")));

    QSignalSpy busy(model->session(), &PhoneSession::busyChanged);
    model->session()->pair(phone.code);
    EXPECT_TRUE(model->session()->busy());
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    EXPECT_EQ(busy.count(), 2);
    EXPECT_TRUE(model->session()->paired());
    EXPECT_EQ(remembered(QStringLiteral("p1")), phone.phone().fingerprint);
    EXPECT_EQ(ids(model->media()->items()), (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(model->media()->itemCount(), 3);
    EXPECT_TRUE(model->media()->more());
    EXPECT_EQ(model->session()->mode(), ServingMode::light);
    EXPECT_EQ(model->session()->modeText(), "light");
    EXPECT_TRUE(model->session()->message().isEmpty());

    const auto requests = phone.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].path, "/v1/pair");
    EXPECT_EQ(requests[1].path, "/v1/media");
    EXPECT_EQ(requests[1].headers.value("authorization"), "Bearer token-1");

    // A later run with the same phone: the identity matches and pairing proceeds.
    makeModel();
    ASSERT_TRUE(pairWith(phone));
}

TEST_F(PairingTest, AKeptTokenPairsWithoutACodeOnlyWhileTheChoiceIsOn) {
    FakePhone phone;
    phone.media = numbered(1, 5);
    vault->isAvailable = true;
    vault->tokens.insert(QStringLiteral("p1:") + phone.phone().fingerprint, phone.token);
    // Kept from the code pairing that stored the token; its address was elsewhere then.
    PhoneIdentities::remember(QStringLiteral("p1"), phone.phone().fingerprint);
    PhoneIdentities::rememberAddress(QStringLiteral("p1"), QStringLiteral("192.0.2.7"), 4242);
    model->select(phone.phone());
    EXPECT_FALSE(model->session()->busy());
    EXPECT_EQ(vault->lookups, 0);

    model->session()->memory()->setEnabled(true);
    model->select(phone.phone());
    EXPECT_TRUE(model->session()->busy());
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    EXPECT_TRUE(model->session()->paired());
    EXPECT_EQ(ids(model->media()->items()), (QList<qint64>{1, 2, 3}));
    const auto requests = phone.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].path, "/v1/media");
    EXPECT_EQ(requests[0].headers.value("authorization"), "Bearer token-1");
    // Its address is kept as a code pairing's is, for a start where discovery does not hear it.
    const QList<PhoneIdentities::LastAddress> last = PhoneIdentities::lastAddresses(4);
    ASSERT_EQ(last.size(), 1);
    EXPECT_EQ(last[0].phoneId, QStringLiteral("p1"));
    EXPECT_EQ(last[0].host, phone.phone().reachedAt());
    EXPECT_EQ(last[0].port, phone.phone().port);
}

TEST_F(PairingTest, AKeptTokenFoundAfterAnotherSelectionIsNotUsed) {
    FakePhone phone;
    FakePhone other;
    vault->isAvailable = true;
    model->session()->memory()->setEnabled(true);
    vault->tokens.insert(QStringLiteral("p1:") + phone.phone().fingerprint, phone.token);
    vault->holding = true;
    model->select(phone.phone());
    model->select(other.phone(QStringLiteral("p2")));
    ASSERT_EQ(vault->lookups, 2);
    vault->holding = false;
    vault->release();
    // The second lookup ends the exchange; the first found its selection gone.
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    EXPECT_FALSE(model->session()->paired());
    EXPECT_EQ(model->session()->selected()->id, "p2");
    EXPECT_TRUE(model->session()->client()->token().isEmpty());
}

TEST_F(PairingTest, ChangedIdentityIsRefusedWithoutARequest) {
    FakePhone phone;
    QSettings().setValue(QStringLiteral("phone-identity-p1"), QString(64, u'0'));
    model->select(phone.phone());
    QSignalSpy busy(model->session(), &PhoneSession::busyChanged);
    model->session()->pair(phone.code);
    EXPECT_EQ(model->session()->message(), identityChanged);
    EXPECT_FALSE(model->session()->paired());
    EXPECT_EQ(busy.count(), 0);
    QTest::qWait(50);
    EXPECT_EQ(phone.server().requestCount(), 0);
    EXPECT_EQ(remembered(QStringLiteral("p1")), QString(64, u'0'));
}

TEST_F(PairingTest, WrongCodeShowsThePhoneTextAndRemembersNothing) {
    FakePhone phone;
    model->select(phone.phone());
    model->session()->pair(QStringLiteral("000000"));
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    EXPECT_EQ(model->session()->message(), "Wrong code. Check the code on your phone.");
    EXPECT_FALSE(model->session()->paired());
    EXPECT_FALSE(QSettings().contains(QStringLiteral("phone-identity-p1")));
    // The code went to the phone unchanged.
    EXPECT_EQ(phone.requests().first().body, R"({"code":"000000"})");
}

TEST_F(PairingTest, PairWithoutPhoneOrWhileBusyIsIgnored) {
    model->session()->pair(QStringLiteral("123456"));
    EXPECT_FALSE(model->session()->busy());
    EXPECT_TRUE(model->session()->message().isEmpty());

    FakePhone phone;
    phone.media = numbered(1, 5);
    model->select(phone.phone());
    phone.hold(QStringLiteral("/v1/pair"));
    model->session()->pair(phone.code);
    ASSERT_TRUE(phone.waitForHeld());
    model->session()->pair(phone.code);
    model->media()->refresh();
    model->media()->loadPage();
    phone.release();
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    EXPECT_EQ(phone.count(QStringLiteral("/v1/pair")), 1);
    EXPECT_EQ(phone.count(QStringLiteral("/v1/media")), 1);

    // And while a page load runs.
    phone.hold(QStringLiteral("/v1/media"));
    model->media()->loadPage();
    ASSERT_TRUE(phone.waitForHeld());
    model->session()->pair(phone.code);
    phone.release();
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    EXPECT_EQ(phone.count(QStringLiteral("/v1/pair")), 1);
}

TEST_F(PairingTest, SelectingDuringPairingStoresNoIdentity) {
    FakePhone phone;
    FakePhone other;
    model->select(phone.phone());
    phone.hold(QStringLiteral("/v1/pair"));
    model->session()->pair(phone.code);
    ASSERT_TRUE(phone.waitForHeld());

    model->select(other.phone(QStringLiteral("p2")));
    phone.release();
    QTest::qWait(100);
    EXPECT_FALSE(QSettings().contains(QStringLiteral("phone-identity-p1")));
    EXPECT_FALSE(model->session()->busy());
    EXPECT_FALSE(model->session()->paired());
    EXPECT_TRUE(model->session()->message().isEmpty());
    EXPECT_EQ(phone.count(QStringLiteral("/v1/media")), 0);
}

TEST_F(PairingTest, SelectingDuringTheFirstPageKeepsTheIdentityAndDropsThePage) {
    FakePhone phone;
    phone.media = numbered(1, 2);
    FakePhone other;
    model->select(phone.phone());
    phone.hold(QStringLiteral("/v1/media"));
    model->session()->pair(phone.code);
    ASSERT_TRUE(phone.waitForHeld());
    EXPECT_TRUE(model->session()->paired());
    EXPECT_TRUE(model->session()->busy());
    EXPECT_EQ(remembered(QStringLiteral("p1")), phone.phone().fingerprint);

    QSignalSpy items(model->media(), &MediaListing::itemsChanged);
    QSignalSpy mode(model->session(), &PhoneSession::modeChanged);
    model->select(other.phone(QStringLiteral("p2")));
    phone.release();
    QTest::qWait(100);
    EXPECT_EQ(remembered(QStringLiteral("p1")), phone.phone().fingerprint);
    EXPECT_TRUE(model->media()->items().isEmpty());
    EXPECT_EQ(items.count(), 0);
    EXPECT_EQ(mode.count(), 0);
    EXPECT_FALSE(model->session()->mode());
    EXPECT_FALSE(model->session()->busy());
    EXPECT_FALSE(model->session()->paired());
}

TEST_F(PairingTest, FirstPageFailureKeepsThePairingUnlessUnauthorized) {
    FakePhone phone;
    phone.media = numbered(1, 2);
    phone.replyWith(QStringLiteral("/v1/media"),
                    FakePhone::error(500, QStringLiteral("Phone is busy.")));
    ASSERT_TRUE(pairWith(phone));
    EXPECT_EQ(model->session()->message(), "Phone is busy.");
    EXPECT_TRUE(model->media()->items().isEmpty());

    phone.clearOverrides();
    phone.replyWith(QStringLiteral("/v1/media"),
                    FakePhone::error(401, QStringLiteral("Pairing expired. Pair again.")));
    model->select(phone.phone());
    model->session()->pair(phone.code);
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    EXPECT_FALSE(model->session()->paired());
    EXPECT_EQ(model->session()->message(), "Pairing expired. Pair again.");
    EXPECT_EQ(remembered(QStringLiteral("p1")), phone.phone().fingerprint);
}

TEST_F(PairingTest, PhoneBackOnAnotherPortIsSelectedAgainAndPairs) {
    FakePhone phone;
    phone.media = numbered(1, 2);
    advertise(phone.phone());
    model->session()->pair(phone.code);
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    ASSERT_TRUE(model->session()->paired());

    FakePhone restarted; // same certificate, new port
    restarted.media = numbered(7, 8);
    restarted.token = QStringLiteral("token-7");
    ASSERT_NE(restarted.phone().port, phone.phone().port);
    advertise(restarted.phone());
    EXPECT_EQ(model->session()->selected(), restarted.phone());
    EXPECT_FALSE(model->session()->paired());
    EXPECT_TRUE(model->media()->items().isEmpty());
    EXPECT_EQ(model->session()->message(),
              "Sharing restarted. Enter the code shown on your phone.");

    model->session()->pair(restarted.code);
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    EXPECT_TRUE(model->session()->paired());
    EXPECT_EQ(ids(model->media()->items()), (QList<qint64>{7, 8}));
}

TEST_F(PairingTest, PhoneBackWithAnotherCertificateIsRefused) {
    FakePhone phone;
    advertise(phone.phone());
    model->session()->pair(phone.code);
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    ASSERT_TRUE(model->session()->paired());

    FakePhone impostor(true);
    ASSERT_NE(impostor.phone().fingerprint, phone.phone().fingerprint);
    advertise(impostor.phone());
    EXPECT_EQ(model->session()->selected(), impostor.phone());
    // Refused at once, before any code is typed.
    EXPECT_EQ(model->session()->message(), identityChanged);
    EXPECT_TRUE(model->session()->identityRefused());
    EXPECT_EQ(model->session()->pairingError(), identityChanged);

    model->session()->pair(impostor.code);
    EXPECT_EQ(model->session()->message(), identityChanged);
    EXPECT_FALSE(model->session()->busy());
    QTest::qWait(50);
    EXPECT_EQ(impostor.server().requestCount(), 0);
    EXPECT_EQ(remembered(QStringLiteral("p1")), phone.phone().fingerprint);
}

TEST_F(PairingTest, IdsThatDifferOnlyInSlashesKeepTheirOwnIdentity) {
    // Another phone's fingerprint is remembered under ids that the preferences file would
    // otherwise fold into "p1" ("p1/" and "p1//"), or into "p1/x" ("p1//x").
    for (const QString& other : {QStringLiteral("p1/"), QStringLiteral("p1//"),
                                 QStringLiteral("p1//x"), QStringLiteral("p1%2F")})
        PhoneIdentities::remember(other, QString(64, u'0'));
    EXPECT_EQ(PhoneIdentities::remembered(QStringLiteral("p1")), std::nullopt);
    EXPECT_EQ(PhoneIdentities::remembered(QStringLiteral("p1/x")), std::nullopt);

    FakePhone phone;
    ASSERT_TRUE(pairWith(phone));
    EXPECT_EQ(PhoneIdentities::remembered(QStringLiteral("p1")), phone.phone().fingerprint);
    EXPECT_EQ(PhoneIdentities::remembered(QStringLiteral("p1//")), QString(64, u'0'));
    EXPECT_EQ(PhoneIdentities::remembered(QStringLiteral("p1%2F")), QString(64, u'0'));
    // An ordinary id is kept under the plain key.
    EXPECT_EQ(remembered(QStringLiteral("p1")), phone.phone().fingerprint);
}

TEST_F(PairingTest, LookAlikeIdIsRefusedAsAChangedIdentity) {
    // "\u212A" (KELVIN SIGN) is canonically equivalent to "K": both spellings name one phone.
    FakePhone phone;
    advertise(phone.phone(QStringLiteral("K7")));
    model->session()->pair(phone.code);
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    ASSERT_TRUE(model->session()->paired());

    // The phone is reset: its service goes, and it comes back spelling its id another way.
    FakePhone lookAlike(true);
    const Phone advertised = lookAlike.phone(QStringLiteral(u"\u212A7"));
    withdraw(QStringLiteral("K7"));
    advertise(advertised);
    ASSERT_EQ(model->session()->selected(), advertised);
    EXPECT_EQ(model->session()->message(), identityChanged);
    EXPECT_TRUE(model->session()->identityRefused());

    model->session()->pair(lookAlike.code);
    EXPECT_EQ(model->session()->message(), identityChanged);
    EXPECT_FALSE(model->session()->busy());
    QTest::qWait(50);
    EXPECT_EQ(lookAlike.server().requestCount(), 0);
    EXPECT_EQ(lookAlike.server().handshakeCount(), 0);
    EXPECT_EQ(PhoneIdentities::remembered(QStringLiteral("K7")), phone.phone().fingerprint);
    EXPECT_EQ(PhoneIdentities::remembered(QStringLiteral(u"\u212A7")), phone.phone().fingerprint);
    // The key of an id already in NFC is the one it always had.
    EXPECT_EQ(PhoneIdentities::key(QStringLiteral(u"\u212A7")), "phone-identity-K7");
    EXPECT_EQ(remembered(QStringLiteral("K7")), phone.phone().fingerprint);
}

TEST_F(PairingTest, TrustedNewIdentityReplacesTheOldOneOnlyWhenPairingSucceeds) {
    FakePhone phone;
    advertise(phone.phone());
    ASSERT_TRUE(pairWith(phone));
    const QString old = phone.phone().fingerprint;

    // The phone app was reinstalled: same id, new certificate.
    FakePhone reinstalled(true);
    const QString fresh = reinstalled.phone().fingerprint;
    advertise(reinstalled.phone());
    ASSERT_EQ(model->session()->selected(), reinstalled.phone());
    // Refused and offered for trust as it appears; a pairing asked for meanwhile changes neither.
    EXPECT_EQ(model->session()->message(), identityChanged);
    EXPECT_EQ(model->session()->rememberedIdentity(), old);
    QSignalSpy offered(model->session(), &PhoneSession::rememberedIdentityChanged);
    model->session()->pair(reinstalled.code);
    EXPECT_EQ(model->session()->message(), identityChanged);
    EXPECT_EQ(model->session()->rememberedIdentity(), old);
    EXPECT_EQ(offered.count(), 0);

    // Only the identity that is advertised now can be trusted.
    for (const QString& other : {old, QString(), fresh.toUpper()}) {
        model->session()->trustNewIdentity(other);
        EXPECT_EQ(model->session()->message(), identityChanged);
        EXPECT_EQ(model->session()->rememberedIdentity(), old);
    }
    model->session()->trustNewIdentity(fresh);
    EXPECT_TRUE(model->session()->message().isEmpty());
    EXPECT_TRUE(model->session()->rememberedIdentity().isEmpty());
    EXPECT_FALSE(model->session()->identityRefused());
    EXPECT_EQ(remembered(QStringLiteral("p1")), old);
    EXPECT_EQ(reinstalled.server().requestCount(), 0);

    // A wrong code keeps the old identity; the confirmation holds for this selection.
    model->session()->pair(QStringLiteral("000000"));
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    EXPECT_EQ(model->session()->message(), "Wrong code. Check the code on your phone.");
    EXPECT_TRUE(model->session()->rememberedIdentity().isEmpty());
    EXPECT_EQ(remembered(QStringLiteral("p1")), old);

    model->session()->pair(reinstalled.code);
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    EXPECT_TRUE(model->session()->paired());
    EXPECT_EQ(remembered(QStringLiteral("p1")), fresh);
    EXPECT_EQ(reinstalled.count(QStringLiteral("/v1/pair")), 2);

    // Now the old certificate is the stranger.
    advertise(phone.phone());
    EXPECT_EQ(model->session()->rememberedIdentity(), fresh);
    model->session()->pair(phone.code);
    EXPECT_EQ(model->session()->message(), identityChanged);
    EXPECT_EQ(model->session()->rememberedIdentity(), fresh);
    EXPECT_EQ(phone.count(QStringLiteral("/v1/pair")), 1);
}

TEST_F(PairingTest, TrustEndsWithItsSelectionAndNeedsTheRefusalShown) {
    FakePhone phone;
    ASSERT_TRUE(pairWith(phone));
    FakePhone reinstalled(true);
    const Phone advertised = reinstalled.phone();

    // Nothing refused yet (the paired phone is selected): a confirmation from nowhere trusts
    // nothing, and the changed phone is refused as it is selected.
    model->session()->trustNewIdentity(advertised.fingerprint);
    model->select(advertised);
    EXPECT_EQ(model->session()->message(), identityChanged);
    model->session()->pair(reinstalled.code);
    EXPECT_EQ(model->session()->message(), identityChanged);

    // Trusted, then the phone is selected anew before pairing: refused again.
    model->session()->trustNewIdentity(advertised.fingerprint);
    EXPECT_TRUE(model->session()->message().isEmpty());
    model->select(advertised);
    EXPECT_EQ(model->session()->message(), identityChanged);
    model->session()->pair(reinstalled.code);
    EXPECT_EQ(model->session()->message(), identityChanged);

    // The refusal holds whatever else the status line says, and only the identity advertised
    // can be trusted.
    advertise(phone.phone(QStringLiteral("p2")));
    withdraw(QStringLiteral("p2"));
    EXPECT_EQ(model->session()->message(),
              "Phone unavailable. Open Orrila on your phone to reconnect.");
    EXPECT_TRUE(model->session()->identityRefused());
    EXPECT_EQ(model->session()->rememberedIdentity(), phone.phone().fingerprint);
    model->session()->trustNewIdentity(phone.phone().fingerprint);
    model->session()->pair(reinstalled.code);
    EXPECT_EQ(model->session()->message(), identityChanged);
    QTest::qWait(50);
    EXPECT_EQ(reinstalled.server().requestCount(), 0);
    EXPECT_EQ(remembered(QStringLiteral("p1")), phone.phone().fingerprint);
}

TEST_F(PairingTest, ForgettingThePhoneUnpairsAndDropsItsIdentity) {
    model->forgetSelectedPhone(); // nothing selected: nothing happens
    EXPECT_FALSE(model->session()->selected());

    FakePhone phone;
    phone.media = numbered(1, 2);
    ASSERT_TRUE(pairWith(phone));
    PhoneIdentities::remember(QStringLiteral("p2"), QString(64, u'0'));
    QSignalSpy selected(model->session(), &PhoneSession::selectedChanged);
    model->forgetSelectedPhone();
    EXPECT_EQ(model->session()->selected(), phone.phone());
    EXPECT_FALSE(model->session()->paired());
    EXPECT_TRUE(model->media()->items().isEmpty());
    EXPECT_FALSE(PhoneIdentities::remembered(QStringLiteral("p1")));
    EXPECT_EQ(PhoneIdentities::remembered(QStringLiteral("p2")), QString(64, u'0'));

    // The phone with another certificate is now a phone seen for the first time.
    FakePhone reinstalled(true);
    ASSERT_TRUE(pairWith(reinstalled));
    EXPECT_EQ(remembered(QStringLiteral("p1")), reinstalled.phone().fingerprint);
}

TEST_F(PairingTest, IdentitiesStoredUnderAnotherSpellingStillCount) {
    // An entry written under a decomposed spelling ("e" + combining acute) before keys were
    // normalised belongs to the phone whatever spelling it advertises now.
    const QString decomposed = QStringLiteral(u"cafe\u0301");
    const QString composed = QStringLiteral(u"caf\u00e9");
    QSettings().setValue(QStringLiteral("phone-identity-") + decomposed, QString(64, u'0'));
    EXPECT_EQ(PhoneIdentities::key(decomposed), QStringLiteral("phone-identity-") + composed);
    EXPECT_EQ(PhoneIdentities::remembered(composed), QString(64, u'0'));

    FakePhone phone;
    model->select(phone.phone(composed));
    model->session()->pair(phone.code);
    EXPECT_EQ(model->session()->message(), identityChanged);
    QTest::qWait(50);
    EXPECT_EQ(phone.server().requestCount(), 0);

    model->forgetSelectedPhone();
    EXPECT_FALSE(QSettings().contains(QStringLiteral("phone-identity-") + decomposed));
    ASSERT_TRUE(pairWith(phone, composed));
    EXPECT_EQ(PhoneIdentities::remembered(decomposed), phone.phone().fingerprint);
    EXPECT_EQ(remembered(composed), phone.phone().fingerprint);
}

class PagingTest : public ModelFixture {
protected:
    // Lets the phone answer what it held for a selection the model has left: the listing and the
    // session must not move.
    void expectReleaseChangesNothing(FakePhone& phone) {
        QSignalSpy items(model->media(), &MediaListing::itemsChanged);
        QSignalSpy busy(model->session(), &PhoneSession::busyChanged);
        QSignalSpy more(model->media(), &MediaListing::moreChanged);
        QSignalSpy message(model->session(), &PhoneSession::messageChanged);
        phone.release();
        QTest::qWait(100);
        EXPECT_EQ(items.count() + busy.count() + more.count() + message.count(), 0);
    }
};

TEST_F(PagingTest, PagesAppendUntilThePhoneHasNoMore) {
    FakePhone phone;
    phone.media = numbered(1, 7);
    ASSERT_TRUE(pairWith(phone));
    model->media()->loadPage();
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    EXPECT_EQ(ids(model->media()->items()), (QList<qint64>{1, 2, 3, 4, 5, 6}));
    // The page after the last item, whatever was asked for ahead meanwhile.
    EXPECT_EQ(phone.count(QStringLiteral("/v1/media?before=1699999999997&id=3")), 1);
    model->media()->loadPage();
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    EXPECT_EQ(model->media()->items().size(), 7);
    EXPECT_FALSE(model->media()->more());

    model->media()->loadPage();
    EXPECT_FALSE(model->session()->busy());
    QTest::qWait(50);
    EXPECT_EQ(phone.count(QStringLiteral("/v1/media")), 3);
}

TEST_F(PagingTest, MergeSkipsListedIdsButKeepsRepeatsWithinThePage) {
    FakePhone phone;
    phone.media = numbered(1, 3);
    phone.media.append(FakePhone::item(4));
    ASSERT_TRUE(pairWith(phone));
    ASSERT_EQ(ids(model->media()->items()), (QList<qint64>{1, 2, 3}));

    // The next page repeats 2 and 3, brings 4 twice and 5.
    phone.media = {FakePhone::item(1), FakePhone::item(2), FakePhone::item(3), FakePhone::item(2),
                   FakePhone::item(3), FakePhone::item(4), FakePhone::item(4), FakePhone::item(5)};
    phone.pageSize = 5;
    QSignalSpy items(model->media(), &MediaListing::itemsChanged);
    model->media()->loadPage();
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    EXPECT_EQ(ids(model->media()->items()), (QList<qint64>{1, 2, 3, 4, 4, 5}));
    EXPECT_EQ(items.count(), 1);
    EXPECT_FALSE(model->media()->more());

    // Both rows of the repeated item follow its download.
    QSignalSpy changed(model->media(), &QAbstractItemModel::dataChanged);
    model->originals()->prepare(FakePhone::item(4));
    ASSERT_TRUE(waitUntil([&] { return model->originals()->isSaved(4); }));
    QSet<int> rows;
    for (const QList<QVariant>& arguments : std::as_const(changed))
        rows.insert(arguments.at(0).toModelIndex().row());
    EXPECT_EQ(rows, (QSet<int>{3, 4}));

    // A page of known items only: the list stays, more and mode still follow the page.
    phone.replyWith(QStringLiteral("/v1/media?"), [&](const TestRequest&) {
        TestResponse response;
        response.body = R"({"items":[{"id":5,"name":"a.jpg","mime":"image/jpeg","size":1,)"
                        R"("added":1,"duration":0}],"more":true,"mode":"light"})";
        return response;
    });
    // more is false, so first bring it back with a refresh that says so.
    phone.media = numbered(1, 9);
    phone.pageSize = 6;
    model->media()->refresh();
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    ASSERT_TRUE(model->media()->more());
    items.clear();
    model->media()->loadPage();
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    EXPECT_EQ(items.count(), 0);
    EXPECT_EQ(model->media()->items().size(), 6);
    EXPECT_TRUE(model->media()->more());
    EXPECT_EQ(model->session()->mode(), ServingMode::light);
}

TEST_F(PagingTest, RefreshReplacesAndClearsTheMessageLoadPageKeepsIt) {
    FakePhone phone;
    phone.media = numbered(1, 6);
    ASSERT_TRUE(pairWith(phone));
    model->media()->loadPage();
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    ASSERT_EQ(model->media()->items().size(), 6);

    discovery->searchNotStarted();
    const QString shown = model->session()->message();
    phone.hold(QStringLiteral("/v1/media"));
    model->media()->loadPage(); // more is false: ignored
    EXPECT_FALSE(model->session()->busy());

    phone.media = numbered(1, 2);
    model->media()->refresh();
    EXPECT_TRUE(model->session()->message().isEmpty());
    ASSERT_TRUE(phone.waitForHeld());
    phone.release();
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    EXPECT_EQ(ids(model->media()->items()), (QList<qint64>{1, 2}));
    EXPECT_FALSE(model->media()->more());

    // loadPage leaves an earlier message in place.
    phone.media = numbered(1, 6);
    model->media()->refresh();
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    discovery->searchNotStarted();
    model->media()->loadPage();
    EXPECT_EQ(model->session()->message(), shown);
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    EXPECT_EQ(model->session()->message(), shown);
}

TEST_F(PagingTest, FailedPageKeepsMoreSoItCanBeRepeated) {
    FakePhone phone;
    phone.media = numbered(1, 5);
    ASSERT_TRUE(pairWith(phone));
    phone.replyWith(QStringLiteral("/v1/media?"),
                    FakePhone::error(503, QStringLiteral("Try again.")));
    model->media()->loadPage();
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    EXPECT_EQ(model->session()->message(), "Try again.");
    EXPECT_TRUE(model->media()->more());
    EXPECT_EQ(model->media()->items().size(), 3);

    phone.clearOverrides();
    model->media()->loadPage();
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    EXPECT_EQ(model->media()->items().size(), 5);
    EXPECT_EQ(phone.requests().last().path, "/v1/media?before=1699999999997&id=3");
}

TEST_F(PagingTest, EmptyListWithMoreAsksWithoutCursor) {
    FakePhone phone;
    phone.media = numbered(1, 2);
    phone.replyWith(QStringLiteral("/v1/media"), [](const TestRequest&) {
        return TestResponse{200, R"({"items":[],"more":true,"mode":"fast"})", {}};
    });
    ASSERT_TRUE(pairWith(phone));
    ASSERT_TRUE(model->media()->items().isEmpty());
    ASSERT_TRUE(model->media()->more());
    phone.clearOverrides();
    model->media()->loadPage();
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    EXPECT_EQ(phone.requests().last().path, "/v1/media");
    EXPECT_EQ(ids(model->media()->items()), (QList<qint64>{1, 2}));
}

TEST_F(PagingTest, EmptyFirstPageEndsBusyWithNothingListed) {
    FakePhone phone;
    ASSERT_TRUE(pairWith(phone));
    EXPECT_TRUE(model->media()->items().isEmpty());
    EXPECT_FALSE(model->media()->more());
    EXPECT_FALSE(model->session()->busy());
    EXPECT_EQ(model->session()->modeText(), "fast");
}

TEST_F(PagingTest, PageOfAnOldSelectionIsDropped) {
    FakePhone phone;
    phone.media = numbered(1, 6);
    FakePhone other;
    other.media = numbered(20, 21);
    ASSERT_TRUE(pairWith(phone));
    phone.hold(QStringLiteral("/v1/media?"));
    model->media()->loadPage();
    ASSERT_TRUE(phone.waitForHeld());

    model->select(other.phone(QStringLiteral("p2")));
    expectReleaseChangesNothing(phone);

    // The new selection's own load is unaffected.
    model->session()->pair(other.code);
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    EXPECT_EQ(ids(model->media()->items()), (QList<qint64>{20, 21}));
}

TEST_F(PagingTest, UnauthorizedPageUnpairs) {
    FakePhone phone;
    phone.media = numbered(1, 5);
    ASSERT_TRUE(pairWith(phone));
    phone.token = QStringLiteral("another");
    model->media()->loadPage();
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    EXPECT_FALSE(model->session()->paired());
    EXPECT_TRUE(model->media()->items().isEmpty());
    EXPECT_EQ(model->session()->message(), "Pairing expired. Pair again.");
    model->media()->loadPage();
    EXPECT_FALSE(model->session()->busy());
}

// Once the user pages, the page after the last one is asked for at once and applied when asked.
TEST_F(PagingTest, NextPageIsAskedForAheadAndAppliedOnlyWhenAsked) {
    FakePhone phone;
    phone.media = numbered(1, 8);
    ASSERT_TRUE(pairWith(phone));
    const QString afterSix = QStringLiteral("/v1/media?before=1699999999994&id=6");
    model->media()->loadPage();
    ASSERT_TRUE(waitUntil([&] { return phone.count(afterSix) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    QTest::qWait(50);
    EXPECT_EQ(ids(model->media()->items()), (QList<qint64>{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(model->media()->more());

    QSignalSpy items(model->media(), &MediaListing::itemsChanged);
    model->media()->loadPage();
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    EXPECT_EQ(ids(model->media()->items()), (QList<qint64>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(items.count(), 1);
    EXPECT_FALSE(model->media()->more());
    // The last page said there is no more: nothing further was asked for.
    QTest::qWait(50);
    EXPECT_EQ(phone.count(afterSix), 1);
    EXPECT_EQ(phone.count(QStringLiteral("/v1/media")), 3);
}

// The page after a page's last item is asked for as soon as its reply is in, before it is
// decoded; a guess that does not hold once the page is decoded changes nothing.
TEST_F(PagingTest, NextPageIsAskedForFromTheReplyAndAGuessThatFailsChangesNothing) {
    const auto pageOf = [](const QByteArray& items) {
        return TestResponse{200, "{\"items\":[" + items + "],\"more\":true,\"mode\":\"fast\"}", {}};
    };
    const auto itemJson = [](qint64 id, const char* idText = nullptr) {
        const Media m = FakePhone::item(id);
        return QStringLiteral(
                   R"({"id":%1,"name":"%2","mime":"%3","size":%4,"added":%5,"duration":0})")
            .arg(idText ? QString::fromLatin1(idText) : QString::number(id), m.name, m.mime)
            .arg(m.size)
            .arg(m.added)
            .toUtf8();
    };
    const QString afterThree = QStringLiteral("/v1/media?before=1699999999997&id=3");
    const QString afterSix = QStringLiteral("/v1/media?before=1699999999994&id=6");

    // A page that fails to decode: its last item was still asked after, and the list stays.
    {
        FakePhone phone;
        phone.media = numbered(1, 9);
        ASSERT_TRUE(pairWith(phone));
        phone.replyWith(afterThree,
                        pageOf(itemJson(4, "\"4\"") + ',' + itemJson(5) + ',' + itemJson(6)));
        model->media()->loadPage();
        ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
        EXPECT_FALSE(model->session()->message().isEmpty());
        EXPECT_EQ(ids(model->media()->items()), (QList<qint64>{1, 2, 3}));
        ASSERT_TRUE(waitUntil([&] { return phone.count(afterSix) == 1; }));

        phone.clearOverrides();
        for (int page = 0; page < 2; ++page) {
            model->media()->loadPage();
            ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
        }
        EXPECT_EQ(ids(model->media()->items()), ids(numbered(1, 9)));
        EXPECT_FALSE(model->media()->more());
        EXPECT_EQ(phone.count(afterThree), 2);
    }

    // A page whose last item was listed before: the next page follows the last new item.
    {
        FakePhone phone;
        phone.media = numbered(1, 9);
        ASSERT_TRUE(pairWith(phone));
        const QString afterTwo = QStringLiteral("/v1/media?before=1699999999998&id=2");
        const QString afterFive = QStringLiteral("/v1/media?before=1699999999995&id=5");
        phone.replyWith(afterThree, pageOf(itemJson(4) + ',' + itemJson(5) + ',' + itemJson(2)));
        model->media()->loadPage();
        ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
        EXPECT_EQ(ids(model->media()->items()), (QList<qint64>{1, 2, 3, 4, 5}));
        ASSERT_TRUE(waitUntil([&] { return phone.count(afterFive) == 1; }));
        // The guess from the bytes was the listed item 2: dropped once the page was decoded,
        // possibly before its request left.
        EXPECT_LE(phone.count(afterTwo), 1);

        phone.clearOverrides();
        model->media()->loadPage();
        ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
        EXPECT_EQ(ids(model->media()->items()), (QList<qint64>{1, 2, 3, 4, 5, 6, 7, 8}));
        EXPECT_EQ(phone.count(afterFive), 1);
    }
}

// A page asked for ahead that fails shows its error only to a user who waits for it, and leaves
// the list as it was, so the same page can be asked for again.
TEST_F(PagingTest, FailedPageAheadLeavesTheListingConsistent) {
    FakePhone phone;
    phone.media = numbered(1, 12);
    ASSERT_TRUE(pairWith(phone));
    const QString afterSix = QStringLiteral("/v1/media?before=1699999999994&id=6");
    const QString afterNine = QStringLiteral("/v1/media?before=1699999999991&id=9");

    // Fails while the user waits for it: shown, and nothing listed changes.
    phone.replyWith(afterSix, FakePhone::error(503, QStringLiteral("Try again.")));
    phone.hold(afterSix);
    model->media()->loadPage();
    ASSERT_TRUE(phone.waitForHeld());
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    model->media()->loadPage();
    EXPECT_TRUE(model->session()->busy());
    QSignalSpy items(model->media(), &MediaListing::itemsChanged);
    phone.release();
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    EXPECT_EQ(model->session()->message(), "Try again.");
    EXPECT_EQ(items.count(), 0);
    EXPECT_EQ(ids(model->media()->items()), (QList<qint64>{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(model->media()->more());

    // The same page again, asked for anew.
    phone.clearOverrides();
    model->media()->loadPage();
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    EXPECT_EQ(model->media()->items().size(), 9);
    EXPECT_EQ(phone.count(afterSix), 2);

    // Fails before anybody asks for it: nobody hears of it, and the user's request asks again.
    // The page after 9 was asked for when 7 to 9 came; page through again to fail it.
    ASSERT_TRUE(waitUntil([&] { return phone.count(afterNine) == 1; }));
    model->media()->refresh();
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    phone.replyWith(afterNine, FakePhone::error(503, QStringLiteral("Try again.")));
    for (int page = 0; page < 2; ++page) {
        model->media()->loadPage();
        ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    }
    ASSERT_TRUE(waitUntil([&] { return BrowserModelTestAccess::pageAheadFailed(*model); }));
    phone.clearOverrides();
    QSignalSpy message(model->session(), &PhoneSession::messageChanged);
    model->media()->loadPage();
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    EXPECT_EQ(message.count(), 0);
    EXPECT_EQ(ids(model->media()->items()), ids(numbered(1, 12)));
    EXPECT_FALSE(model->media()->more());
    EXPECT_EQ(phone.count(afterNine), 3);
}

// While the user pages, the two pages after the one taken are asked for ahead, never a third; a
// refresh drops them as it starts, and paging after it asks anew.
TEST_F(PagingTest, TwoPagesAheadAtMostAndARefreshDropsThem) {
    const auto after = [](qint64 id) {
        return QStringLiteral("/v1/media?before=%1&id=%2").arg(1700000000000 - id).arg(id);
    };
    FakePhone phone;
    phone.media = numbered(1, 18);
    ASSERT_TRUE(pairWith(phone));
    model->media()->loadPage();
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    ASSERT_TRUE(waitUntil([&] { return phone.count(after(9)) == 1; }));
    QTest::qWait(50);
    EXPECT_EQ(ids(model->media()->items()), ids(numbered(1, 6)));
    EXPECT_EQ(phone.count(after(12)), 0);

    // Taking the next page asks for one more.
    model->media()->loadPage();
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    ASSERT_TRUE(waitUntil([&] { return phone.count(after(12)) == 1; }));
    QTest::qWait(50);
    EXPECT_EQ(ids(model->media()->items()), ids(numbered(1, 9)));
    EXPECT_EQ(phone.count(after(15)), 0);

    // Both pages ahead are dropped when the refresh starts; a page held back on its way then
    // changes nothing.
    phone.hold(QStringLiteral("/v1/media"));
    model->media()->refresh();
    EXPECT_FALSE(BrowserModelTestAccess::pageAhead(*model));
    ASSERT_TRUE(phone.waitForHeld());
    phone.release();
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    EXPECT_EQ(ids(model->media()->items()), ids(numbered(1, 3)));
    for (int page = 0; page < 5; ++page) {
        model->media()->loadPage();
        ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    }
    EXPECT_EQ(ids(model->media()->items()), ids(numbered(1, 18)));
    EXPECT_FALSE(model->media()->more());
    EXPECT_EQ(phone.count(after(3)), 2);
    EXPECT_EQ(phone.count(after(12)), 2);
    EXPECT_EQ(phone.count(after(15)), 1);
}

// A new selection (another phone, or forgetting this one) drops the page asked for ahead.
TEST_F(PagingTest, PageAheadOfAnOldSelectionChangesNothing) {
    const std::vector<std::function<void(FakePhone&, FakePhone&)>> leave{
        [&](FakePhone&, FakePhone& other) { model->select(other.phone(QStringLiteral("p2"))); },
        [&](FakePhone&, FakePhone&) { model->forgetSelectedPhone(); },
    };
    for (const auto& leaveIt : leave) {
        FakePhone phone;
        phone.media = numbered(1, 9);
        FakePhone other;
        other.media = numbered(20, 21);
        ASSERT_TRUE(pairWith(phone));
        const QString afterSix = QStringLiteral("/v1/media?before=1699999999994&id=6");
        phone.hold(afterSix);
        model->media()->loadPage();
        ASSERT_TRUE(phone.waitForHeld());
        ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));

        leaveIt(phone, other);
        expectReleaseChangesNothing(phone);
        EXPECT_TRUE(model->media()->items().isEmpty());
        // Nothing is left to apply: the next listing starts from its own first page.
        model->media()->loadPage();
        EXPECT_FALSE(model->session()->busy());
    }
}
