/*
 * Plays the platform's side of service discovery against a real PhoneDiscovery and checks which
 * phones it lists. A test announces a service with find(), answers for it with resolve() or
 * reports a failure, and takes it away with remove(). FakeBackend records what discovery asks for
 * in return, and the changed and failed signals fill the fixture's lists. Nothing answers by
 * itself, so a test decides the order of events. Retries, refilled places after a removal and new
 * searches run on timers and need the event loop, so those tests wait with QTest.
 */
#include "protocol/PhoneDiscovery.h"

#include <QMultiHash>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <ostream>

// GoogleTest finds PrintTo by argument-dependent lookup, which searches the namespace of the
// argument's type and ignores using-directives. Inside the unnamed namespace below, this overload
// would not be found that way, and failures would print the text in a less readable form.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

// A model is printed in quotes and a missing one as the bare word absent, so a model whose text is
// "absent" still looks different. The claim is not printed: two phones that differ only there look
// the same in a failure message.
void PrintTo(const Phone& phone, std::ostream* os) {
    *os << "Phone(" << phone.id.toStdString() << ", " << phone.name.toStdString() << ", "
        << phone.host.toStdString() << ", " << phone.port << ", " << phone.fingerprint.toStdString()
        << ", " << (phone.model ? "\"" + phone.model->toStdString() + "\"" : std::string("absent"))
        << ")";
}

namespace {

// Exactly 64 hex digits, which the length cases rely on when they cut it to 63 or extend it to 65.
// The letters are lower-case, so toUpper() yields a different text for the same digits.
const QByteArray fingerprint = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const QString type = QStringLiteral("_orrila._tcp.");
const QString domain = QStringLiteral("local.");
// A handle the platform never reported.
constexpr ServiceHandle neverSeen = std::numeric_limits<ServiceHandle>::max();

// Records what discovery asks of the platform.
class FakeBackend : public DiscoveryBackend {
public:
    // Called once for each search, so browsed.size() counts the searches started. The sink is
    // borrowed, not owned; it is kept only to check who receives the results.
    void startBrowsing(DiscoverySink& sink, const QString& type, const QString& domain) override {
        this->sink = &sink;
        browsed.append(type + u' ' + domain);
    }
    // Only notes the request. The answer comes when the test calls addressResolved() or
    // resolutionFailed() on discovery, which is how late, missing and repeated answers can be
    // staged.
    void resolve(ServiceHandle handle, int timeoutMs) override {
        resolved.append({handle, timeoutMs});
    }
    // Stopping a handle and pausing its resolution are recorded apart because the tests tell them
    // apart: a stopped handle has been let go, while a paused one still waits and may be resolved
    // again when a place is free.
    void stopHandle(ServiceHandle handle) override { stopped.append(handle); }
    void stopResolving(ServiceHandle handle) override { paused.append(handle); }
    void stopBrowsing() override { ++stops; }

    DiscoverySink* sink = nullptr;
    QStringList browsed;
    QList<std::pair<ServiceHandle, int>> resolved;
    QList<ServiceHandle> stopped;
    QList<ServiceHandle> paused;
    int stops = 0;
};

// Raw TXT data: each entry length-prefixed.
QByteArray txt(std::initializer_list<QByteArray> entries) {
    QByteArray data;
    for (const QByteArray& entry : entries) {
        // The length has to fit in one byte, so an entry may be at most 255 bytes long. "id=a1"
        // becomes the byte 5 followed by its five characters. The result of a second call can
        // simply be appended to the first, as the cases below do.
        data.append(char(entry.size()));
        data.append(entry);
    }
    return data;
}

// Builds an expected phone. The claim is not set here and keeps the value a new Phone starts with.
Phone phone(QString id, QString name, QString host, qint64 port, QString fingerprint,
            std::optional<QString> model = std::nullopt) {
    Phone p;
    p.id = std::move(id);
    p.name = std::move(name);
    p.host = std::move(host);
    p.port = port;
    p.fingerprint = std::move(fingerprint);
    p.model = std::move(model);
    return p;
}

// Keeps the order of the list, so a comparison with the result checks the sorting as well as the
// contents.
QStringList ids(const QList<Phone>& phones) {
    QStringList result;
    for (const Phone& p : phones)
        result.append(p.id);
    return result;
}

QStringList names(const QList<Phone>& phones) {
    QStringList result;
    for (const Phone& p : phones)
        result.append(p.name);
    return result;
}

class PhoneDiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The signals are connected before start(), so whatever starting the search might emit
        // would be recorded too.
        QObject::connect(&discovery, &PhoneDiscovery::changed,
                         [this](const QList<Phone>& phones) { published.append(phones); });
        QObject::connect(&discovery, &PhoneDiscovery::failed,
                         [this](const QString& text) { failures.append(text); });
        discovery.start();
    }

    // Hands out a new handle on every call, even for a name already found, just as one service may
    // be seen in several places. Two calls with one name give, say, handles 1 and 2, both kept in
    // foundAs for remove().
    ServiceHandle find(const QString& instance) {
        const ServiceHandle handle = ++lastHandle;
        discovery.serviceFound(handle, {instance, type, domain});
        foundAs.insert(instance, handle);
        return handle;
    }

    // The service gone from every place it was found, one removal per handle in the order found,
    // as the platform reports it.
    void remove(const QString& instance) {
        // A QMultiHash returns the values of one key newest first, here 2 before 1. Handles only
        // grow, so sorting them restores the order in which they were found. A service announced
        // without find() is not in foundAs and has to be removed by its handle.
        QList<ServiceHandle> handles = foundAs.values(instance);
        foundAs.remove(instance);
        std::sort(handles.begin(), handles.end());
        for (const ServiceHandle handle : handles)
            discovery.serviceRemoved(handle);
    }

    // Does not check that the handle is still in use, which lets a test deliver an answer for a
    // removed, stopped or waiting service. Host and TXT data are given on every call; the cases
    // without them call addressResolved() directly.
    void resolve(ServiceHandle handle, const QByteArray& data, qint64 port = 8443,
                 const QString& host = QStringLiteral("work-phone.local.")) {
        discovery.addressResolved(handle, host, port, data);
    }

    // Publishes the current list without changing it.
    const QList<Phone>& republish() {
        // Relies on discovery publishing its list even when the removed handle is unknown, which
        // RemovingAnUnknownServicePublishesTheUnchangedList checks. The returned reference points
        // into published, so it is good only until the next publication or clear().
        discovery.serviceRemoved(neverSeen);
        return published.last();
    }

    // Declared before discovery because members are initialised in this order and discovery's
    // initialiser takes the pointer. Discovery owns the object from then on; this pointer only
    // looks into it and must not be deleted.
    FakeBackend* backend = new FakeBackend;
    PhoneDiscovery discovery{std::unique_ptr<DiscoveryBackend>(backend)};
    // One entry for each changed signal, with the whole list as it was then. The size counts
    // publications, and last() is the current list.
    QList<QList<Phone>> published;
    QStringList failures;
    ServiceHandle lastHandle = 0;
    QMultiHash<QString, ServiceHandle> foundAs;
};

TEST_F(PhoneDiscoveryTest, BrowsesTheServiceTypeInTheLocalDomain) {
    EXPECT_EQ(backend->sink, &discovery);
    EXPECT_EQ(backend->browsed, QStringList{"_orrila._tcp. local."});
}

// The same name found twice is resolved twice, because requests go by handle and not by name. The
// second number of each pair is the timeout in milliseconds. A service that has been found but not
// yet answered is not published, not even as an empty list.
TEST_F(PhoneDiscoveryTest, ResolvesEveryFoundServiceForTenSecondsWithoutPublishing) {
    const ServiceHandle first = find("Orrila Work Phone");
    const ServiceHandle second = find("Orrila Work Phone");
    EXPECT_EQ(backend->resolved,
              (QList<std::pair<ServiceHandle, int>>{{first, 10'000}, {second, 10'000}}));
    EXPECT_TRUE(published.isEmpty());
}

// The instance name loses its "Orrila " prefix, leaving "Work Phone", since the TXT data carries
// no name. Without a model entry the model is absent rather than empty.
TEST_F(PhoneDiscoveryTest, BuildsThePhoneFromTheAdvertisement) {
    const ServiceHandle handle = find("Orrila Work Phone");
    resolve(handle, txt({"id=a1", "fingerprint=" + fingerprint}));
    ASSERT_EQ(published.size(), 1);
    ASSERT_EQ(published[0].size(), 1);
    const Phone& found = published[0][0];
    EXPECT_EQ(found, phone("a1", "Work Phone", "work-phone.local.", 8443, fingerprint));
    EXPECT_FALSE(found.model.has_value());
}

// The label is also sent as the phone's id, so it has to be unique among the cases.
struct NameCase {
    const char* label;
    QString instance;
    QByteArray txtName; // empty: no "name" entry
    QString expected;
};

TEST_F(PhoneDiscoveryTest, NameComesFromTxtOrFromTheInstanceName) {
    // The fallback removes "Orrila " with its space wherever it occurs: "Orrila Orrila Den Orrila
    // " loses three of them and leaves "Den ", whose last space stays. A name from the TXT data is
    // used as it is, even a single space, but an empty or undecodable one gives way to the
    // instance name.
    const NameCase cases[] = {
        {"no name", "Orrila Work Phone", "", "Work Phone"},
        {"empty name", "Orrila Work Phone", "name=", "Work Phone"},
        {"name without value", "Orrila Work Phone", "name", "Work Phone"},
        {"name given", "Orrila Work Phone", "name=Office phone", "Office phone"},
        {"name not UTF-8", "Orrila Work Phone", "name=Bad\xff", "Work Phone"},
        {"every occurrence removed", "Orrila Orrila Den Orrila ", "", "Den "},
        {"case-sensitive", "orrila Den", "", "orrila Den"},
        {"needs the space", "OrrilaDen", "", "OrrilaDen"},
        {"name only spaces", "Orrila Den", "name= ", " "},
    };
    // Services are not removed between cases, so the list grows by one phone a round and several
    // share a name. Each round therefore looks for its own phone by id instead of by position.
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.label);
        const ServiceHandle handle = find(c.instance);
        QByteArray data = txt({"id=" + QByteArray(c.label), "fingerprint=" + fingerprint});
        if (!c.txtName.isEmpty())
            data += txt({c.txtName});
        resolve(handle, data);
        ASSERT_FALSE(published.isEmpty());
        bool seen = false;
        for (const Phone& p : published.last()) {
            if (p.id == QLatin1String(c.label)) {
                EXPECT_EQ(p.name, c.expected);
                seen = true;
            }
        }
        EXPECT_TRUE(seen);
    }
}

struct ModelCase {
    const char* label;
    QByteArray entry; // empty: no "model" entry
    std::optional<QString> expected;
};

TEST_F(PhoneDiscoveryTest, ModelIsTakenWhenValidUtf8) {
    // Unlike an empty name, an empty model counts as given. The key without "=" has no value and
    // counts as absent, and keys are matched by exact case. QString treats null and empty text as
    // equal, so the "empty" case checks that a value exists and has no characters.
    const ModelCase cases[] = {
        {"absent", "", std::nullopt},
        {"empty", "model=", QString()},
        {"given", "model=Pixel 8", QStringLiteral("Pixel 8")},
        {"without value", "model", std::nullopt},
        {"not UTF-8", "model=\xc3\x28", std::nullopt},
        {"upper-case key", "MODEL=Pixel 8", std::nullopt},
    };
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(c.label);
        const ServiceHandle handle = find("Orrila Work Phone");
        QByteArray data = txt({"id=a1", "fingerprint=" + fingerprint});
        if (!c.entry.isEmpty())
            data += txt({c.entry});
        resolve(handle, data);
        ASSERT_EQ(published.last().size(), 1);
        EXPECT_EQ(published.last()[0].model, c.expected);
        // Takes the service away so that the next round again lists exactly one phone. The case
        // without a model entry could not be told from a leftover otherwise.
        remove("Orrila Work Phone");
    }
}

// Both txt and host are optional because missing data and empty data are separate cases, though
// neither gives a usable phone. An accepted case must replace the earlier phone; a refused one
// must leave it alone.
struct AdvertisementCase {
    const char* label;
    std::optional<QByteArray> txt;
    qint64 port;
    std::optional<QString> host;
    bool accepted;
};

TEST_F(PhoneDiscoveryTest, UnusableAdvertisementsAreIgnoredAndKeepTheEarlierPhone) {
    const QByteArray fp = "fingerprint=" + fingerprint;
    const QString host = QStringLiteral("other.local.");
    // In the truncated case the length byte says 9 but only three bytes follow; the entries before
    // it still count. Its literal is split because a, b and c are hex digits and would be read as
    // part of the \x09 escape. In "first of a repeated key wins" the second id is not valid UTF-8,
    // yet does no harm. The full-width digit makes the fingerprint 64 characters long, so a check
    // of the length alone would let it pass.
    const AdvertisementCase cases[] = {
        {"valid", txt({"id=b2", fp}), 9000, host, true},
        {"empty id", txt({"id=", fp}), 9000, host, true},
        {"upper-case fingerprint", txt({"id=b2", "fingerprint=" + fingerprint.toUpper()}), 9000,
         host, true},
        {"other keys ignored", txt({"x=1", "id=b2", "flag", fp}), 9000, host, true},
        {"first of a repeated key wins", txt({"id=b2", fp, "id=\xff"}), 9000, host, true},
        {"truncated last entry",
         txt({"id=b2", fp}) + "\x09"
                              "abc",
         9000, host, true},
        {"no TXT", std::nullopt, 9000, host, false},
        {"no host", txt({"id=b2", fp}), 9000, std::nullopt, false},
        {"empty TXT data", QByteArray(), 9000, host, false},
        {"TXT of one empty string", QByteArray(1, '\0'), 9000, host, false},
        {"no id", txt({fp}), 9000, host, false},
        {"id without value", txt({"id", fp}), 9000, host, false},
        {"upper-case id key", txt({"ID=b2", fp}), 9000, host, false},
        {"id overlong UTF-8", txt({"id=\xc0\xaf", fp}), 9000, host, false},
        {"id surrogate", txt({"id=\xed\xa0\x80", fp}), 9000, host, false},
        {"id truncated UTF-8", txt({"id=\xe2\x82", fp}), 9000, host, false},
        {"id beyond U+10FFFF", txt({"id=\xf4\x90\x80\x80", fp}), 9000, host, false},
        {"no fingerprint", txt({"id=b2"}), 9000, host, false},
        {"fingerprint of 63", txt({"id=b2", "fingerprint=" + fingerprint.left(63)}), 9000, host,
         false},
        {"fingerprint of 65", txt({"id=b2", "fingerprint=" + fingerprint + "a"}), 9000, host,
         false},
        {"fingerprint with g", txt({"id=b2", "fingerprint=g" + fingerprint.mid(1)}), 9000, host,
         false},
        {"fingerprint with colon", txt({"id=b2", "fingerprint=:" + fingerprint.mid(1)}), 9000, host,
         false},
        {"fingerprint with spaces", txt({"id=b2", "fingerprint= " + fingerprint.mid(1)}), 9000,
         host, false},
        {"fingerprint of full-width digits",
         txt({"id=b2", "fingerprint=\xef\xbc\x90" + fingerprint.mid(1)}), 9000, host, false},
        {"port 0", txt({"id=b2", fp}), 0, host, false},
        {"port -1", txt({"id=b2", fp}), -1, host, false},
    };
    for (const AdvertisementCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Clearing here makes published[0] the earlier phone and published[1] the answer under
        // test.
        published.clear();
        const ServiceHandle handle = find("Orrila Den Phone");
        // A usable answer comes first on the same handle, so that an unusable one has something to
        // spoil.
        resolve(handle, txt({"id=earlier", fp}), 8443, QStringLiteral("den.local."));
        ASSERT_EQ(published.size(), 1);
        const Phone earlier = published[0][0];

        discovery.addressResolved(handle, c.host, c.port, c.txt);
        if (c.accepted) {
            ASSERT_EQ(published.size(), 2);
            // The ids differ, "earlier" and in most cases "b2", yet one phone is left: the answer
            // belongs to the same handle and replaces what that service gave before.
            ASSERT_EQ(published[1].size(), 1);
            EXPECT_EQ(published[1][0].host, host);
            EXPECT_EQ(published[1][0].port, 9000);
            EXPECT_EQ(published[1][0].name, "Den Phone");
        } else {
            // A refused answer publishes nothing at all. The list is then asked for once more,
            // because a silent loss of the earlier phone would not show in the count.
            EXPECT_EQ(published.size(), 1);
            EXPECT_EQ(republish(), QList<Phone>{earlier});
        }
        remove("Orrila Den Phone");
        EXPECT_TRUE(published.last().isEmpty());
    }
}

// Upper-case digits are accepted and not folded when stored. Comparing two identities ignores the
// case instead, as the "hex case is one identity" case shows.
TEST_F(PhoneDiscoveryTest, FingerprintIsKeptAsAdvertised) {
    resolve(find("Orrila Work Phone"), txt({"id=a1", "fingerprint=" + fingerprint.toUpper()}));
    EXPECT_EQ(published.last()[0].fingerprint, QString::fromLatin1(fingerprint.toUpper()));
}

TEST_F(PhoneDiscoveryTest, LaterResolutionOfTheSameServiceReplacesItsPhone) {
    const ServiceHandle handle = find("Orrila Work Phone");
    resolve(handle, txt({"id=a1", "fingerprint=" + fingerprint}), 8443);
    resolve(handle, txt({"id=a1", "fingerprint=" + fingerprint}), 9443);
    ASSERT_EQ(published.size(), 2);
    ASSERT_EQ(published[1].size(), 1);
    EXPECT_EQ(published[1][0].port, 9443);
}

// The services are merged because both the id and the fingerprint agree. The same id with another
// fingerprint gives two listed phones that contest it.
TEST_F(PhoneDiscoveryTest, ServicesWithTheSameIdGiveOnePhone) {
    resolve(find("Orrila One"), txt({"id=a1", "fingerprint=" + fingerprint}));
    resolve(find("Orrila Two"), txt({"id=a1", "fingerprint=" + fingerprint}));
    ASSERT_EQ(published.last().size(), 1);
    EXPECT_EQ(published.last()[0].id, "a1");

    // Canonically equivalent ids are one id: "é" precomposed and decomposed.
    resolve(find("Orrila Three"), txt({"id=\xc3\xa9", "fingerprint=" + fingerprint}));
    resolve(find("Orrila Four"), txt({"id=e\xcc\x81", "fingerprint=" + fingerprint}));
    EXPECT_EQ(published.last().size(), 2);
}

TEST_F(PhoneDiscoveryTest, ListIsSortedByNameInScalarOrder) {
    resolve(find("Orrila beta"), txt({"id=1", "fingerprint=" + fingerprint}));
    resolve(find("Orrila Alpha"), txt({"id=2", "fingerprint=" + fingerprint}));
    resolve(find("Orrila alpha"), txt({"id=3", "fingerprint=" + fingerprint}));
    // Ordered by code point and not by the rules of a language: "A" is U+0041, "a" is U+0061 and
    // "b" is U+0062, so both spellings of alpha come before beta but are not treated as equal.
    EXPECT_EQ(names(published.last()), (QStringList{"Alpha", "alpha", "beta"}));

    // Names compare after canonical normalisation: decomposed "é" sorts as U+00E9, after "f".
    resolve(find("Orrila f"), txt({"id=4", "fingerprint=" + fingerprint}));
    resolve(find("Orrila e\xcc\x81"), txt({"id=5", "fingerprint=" + fingerprint}));
    // Normalisation is used for the comparison only; the listed name is still the decomposed text
    // that was advertised.
    EXPECT_EQ(names(published.last()),
              (QStringList{"Alpha", "alpha", "beta", "f", QString::fromUtf8("e\xcc\x81")}));
}

TEST_F(PhoneDiscoveryTest, EqualNamesKeepTheOrderFound) {
    // The ids run backwards on purpose. If equal names were ordered by id, the result would be x,
    // y, z.
    for (const char* id : {"z", "y", "x"})
        resolve(find("Orrila Same"), txt({QByteArray("id=") + id, "fingerprint=" + fingerprint}));
    QStringList ids;
    for (const Phone& p : published.last())
        ids.append(p.id);
    EXPECT_EQ(ids, (QStringList{"z", "y", "x"}));
}

TEST_F(PhoneDiscoveryTest, EveryResolutionPublishesEvenAnUnchangedList) {
    const ServiceHandle handle = find("Orrila Work Phone");
    resolve(handle, txt({"id=a1", "fingerprint=" + fingerprint}));
    resolve(handle, txt({"id=a1", "fingerprint=" + fingerprint}));
    ASSERT_EQ(published.size(), 2);
    EXPECT_EQ(published[0], published[1]);
}

TEST_F(PhoneDiscoveryTest, AServiceFoundTwiceStaysListedUntilItsLastPlaceGoes) {
    // One phone seen on two places (IPv4 and IPv6, or two interfaces), and its name in another
    // domain.
    const ServiceHandle first = find("Orrila Work Phone");
    const ServiceHandle second = find("Orrila Work Phone");
    // find() announces in the local domain only, so this service takes its handle from the same
    // counter by hand. It has the name of the others but counts as a different service, and its id
    // a3 keeps it listed apart.
    const ServiceHandle otherDomain = ++lastHandle;
    discovery.serviceFound(otherDomain, {"Orrila Work Phone", type, "example."});
    resolve(first, txt({"id=a1", "fingerprint=" + fingerprint}));
    resolve(second, txt({"id=a1", "fingerprint=" + fingerprint}));
    resolve(otherDomain, txt({"id=a3", "fingerprint=" + fingerprint}));
    ASSERT_EQ(ids(published.last()), (QStringList{"a1", "a3"}));
    const Phone seen = published.last()[0];
    published.clear();

    // One place goes: the phone stays, the same record.
    discovery.serviceRemoved(second);
    // Dropping one place publishes even though the list reads the same as before.
    ASSERT_EQ(published.size(), 1);
    ASSERT_EQ(ids(published[0]), (QStringList{"a1", "a3"}));
    EXPECT_EQ(published[0][0], seen);
    EXPECT_EQ(backend->stopped, QList<ServiceHandle>{second});

    // The last goes: so does the phone, and neither handle's late result brings it back.
    discovery.serviceRemoved(first);
    ASSERT_EQ(published.size(), 2);
    EXPECT_EQ(ids(published[1]), QStringList{"a3"});
    EXPECT_EQ(backend->stopped, (QList<ServiceHandle>{second, first}));
    resolve(first, txt({"id=a1", "fingerprint=" + fingerprint}));
    resolve(second, txt({"id=a1", "fingerprint=" + fingerprint}));
    EXPECT_EQ(published.size(), 2);
}

TEST_F(PhoneDiscoveryTest, RemovingAnUnknownServicePublishesTheUnchangedList) {
    resolve(find("Orrila Work Phone"), txt({"id=a1", "fingerprint=" + fingerprint}));
    const QList<Phone> before = published.last();
    discovery.serviceRemoved(neverSeen);
    ASSERT_EQ(published.size(), 2);
    EXPECT_EQ(published.last(), before);
    // Nothing was known under this handle, so the backend is not asked to stop anything.
    EXPECT_TRUE(backend->stopped.isEmpty());
}

TEST_F(PhoneDiscoveryTest, RemovalPublishesEvenWhenNothingWasResolved) {
    find("Orrila Work Phone");
    remove("Orrila Work Phone");
    ASSERT_EQ(published.size(), 1);
    EXPECT_TRUE(published[0].isEmpty());
}

TEST_F(PhoneDiscoveryTest, StopPublishesNothingAndForgetsEverything) {
    const ServiceHandle handle = find("Orrila Work Phone");
    resolve(handle, txt({"id=a1", "fingerprint=" + fingerprint}));
    published.clear();

    // Stopping empties the list without a signal, so a listener that keeps a copy does not hear of
    // it from changed.
    discovery.stop();
    EXPECT_EQ(backend->stops, 1);
    EXPECT_TRUE(published.isEmpty());

    // A result the platform still delivers for a stopped handle is not taken.
    resolve(handle, txt({"id=a1", "fingerprint=" + fingerprint}));
    EXPECT_TRUE(published.isEmpty());

    discovery.start();
    // As stop() published nothing, the empty list can be seen only by asking for it after the
    // restart.
    EXPECT_TRUE(republish().isEmpty());
}

TEST_F(PhoneDiscoveryTest, SearchNotStartedReportsTheFailureOnce) {
    discovery.searchNotStarted();
    EXPECT_EQ(failures, QStringList{QStringLiteral(
                            "This computer can\u2019t look for phones right now. Check "
                            "Connection tells why.")});
    // No phone was listed, so only the failure is reported. When a search breaks off with phones
    // listed, an empty list is published as well.
    EXPECT_TRUE(published.isEmpty());
}

TEST_F(PhoneDiscoveryTest, WorksWithNothingConnected) {
    // Without arguments this drops every connection to discovery's signals, those made in SetUp
    // included. Discovery must go on working with no listener: the removal still reaches the
    // backend, while published and failures stay empty.
    discovery.disconnect();
    discovery.searchNotStarted();
    discovery.searchResumed();
    const ServiceHandle handle = find("Orrila Work Phone");
    resolve(handle, txt({"id=a1", "fingerprint=" + fingerprint}));
    remove("Orrila Work Phone");
    EXPECT_EQ(backend->stopped, QList<ServiceHandle>{handle});
    EXPECT_TRUE(published.isEmpty());
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(PhoneDiscoveryTest, ASearchThatBreaksOffForgetsItsPhonesUntilItRunsAgain) {
    const ServiceHandle handle = find("Orrila Work Phone");
    resolve(handle, txt({"id=a1", "fingerprint=" + fingerprint}));
    ASSERT_EQ(published.last().size(), 1);
    QSignalSpy resumed(&discovery, &PhoneDiscovery::resumed);

    // The platform's service went away: no removal will come for what it listed.
    discovery.searchNotStarted();
    EXPECT_TRUE(published.last().isEmpty());
    EXPECT_EQ(failures.size(), 1);
    resolve(handle, txt({"id=a1", "fingerprint=" + fingerprint}));
    EXPECT_TRUE(published.last().isEmpty()) << "a void handle brought its phone back";

    discovery.searchResumed();
    EXPECT_EQ(resumed.count(), 1);
    // A new find() is needed because the interruption voided the old handle; its answer above was
    // not taken.
    const ServiceHandle again = find("Orrila Work Phone");
    resolve(again, txt({"id=a1", "fingerprint=" + fingerprint}));
    ASSERT_EQ(published.last().size(), 1);
    EXPECT_EQ(published.last()[0].id, "a1");
}

TEST_F(PhoneDiscoveryTest, AFailedResolutionIsTriedAgainABoundedNumberOfTimes) {
    const ServiceHandle handle = find("Orrila Work Phone");
    const auto attempts = [&] {
        return std::count_if(backend->resolved.cbegin(), backend->resolved.cend(),
                             [&](const auto& entry) { return entry.first == handle; });
    };
    // The first attempt is the one find() caused; the retries come on top of it.
    ASSERT_EQ(attempts(), 1);
    for (int retry = 1; retry <= PhoneDiscovery::maxRetries; ++retry) {
        discovery.resolutionFailed(handle);
        // A retry is delayed, so the event loop has to run before it shows up. After retry 1 there
        // are 2 attempts, after retry 2 there are 3.
        ASSERT_TRUE(QTest::qWaitFor([&] { return attempts() == retry + 1; }, 30'000)) << retry;
    }
    // The last failure ends it.
    discovery.resolutionFailed(handle);
    // Shows that something does not happen, so the wait has to be long enough for a wrongly
    // scheduled retry to appear. A short one would pass without proving anything.
    QTest::qWait(PhoneDiscovery::retryDelayMs * (PhoneDiscovery::maxRetries + 1) + 500);
    EXPECT_EQ(attempts(), PhoneDiscovery::maxRetries + 1);

    // A usable answer starts the count afresh: a phone may lose its records again later.
    resolve(handle, txt({"id=a1", "fingerprint=" + fingerprint}));
    discovery.resolutionFailed(handle);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return attempts() == PhoneDiscovery::maxRetries + 2; }, 30'000));

    // Nothing is tried again for a service removed meanwhile.
    const ServiceHandle gone = find("Orrila Gone");
    discovery.resolutionFailed(gone);
    remove("Orrila Gone");
    QTest::qWait(PhoneDiscovery::retryDelayMs + 500);
    // The only attempt is the one from find(). A retry was already due when the service went, and
    // it must not reach the backend.
    EXPECT_EQ(std::count_if(backend->resolved.cbegin(), backend->resolved.cend(),
                            [&](const auto& entry) { return entry.first == gone; }),
              1);
}

TEST_F(PhoneDiscoveryTest, AFloodOfServicesKeepsABoundedNumberAndTheFirstStayUsable) {
    constexpr int flood = 10'000;
    constexpr int waiting = PhoneDiscovery::maxWaiting;
    QList<ServiceHandle> handles;
    for (int i = 0; i < flood; ++i) {
        const ServiceHandle handle = find(QStringLiteral("Orrila Fake %1").arg(i));
        handles.append(handle);
        // Every service is answered, also those without a place. Answers for waiting or dropped
        // services are not taken, so they neither list a phone nor publish.
        resolve(handle, txt({"id=" + QByteArray::number(i), "fingerprint=" + fingerprint}));
    }
    EXPECT_EQ(backend->resolved.size(), PhoneDiscovery::maxServices);
    // Those beyond the places wait; beyond the waiting room the oldest waiting go.
    const int dropped = flood - PhoneDiscovery::maxServices - waiting;
    // With 3 places, 2 waiting and a flood of 10, handles 0 to 2 keep their places, 10 - 3 - 2 = 5
    // are dropped, namely 3 to 7, and 8 and 9 still wait.
    EXPECT_EQ(backend->stopped, handles.mid(PhoneDiscovery::maxServices, dropped));
    EXPECT_EQ(published.last().size(), PhoneDiscovery::maxServices);
    // Each kept service published once, and the list once more as the first waits: a flood
    // hides what waits, so no phone can be vouched for as the only one of its id. Those beyond
    // cost nothing more.
    EXPECT_EQ(published.size(), PhoneDiscovery::maxServices + 1);
    EXPECT_EQ(published.last().first().claim, Phone::Claim::unchecked);

    // Removing one makes room for the oldest that waits.
    remove("Orrila Fake 0");
    EXPECT_EQ(backend->stopped.last(), handles.first());
    // The first handle after the dropped ones is the oldest still waiting: index 3 + 5 = 8 in the
    // example above.
    const ServiceHandle next = handles.at(PhoneDiscovery::maxServices + dropped);
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend->resolved.last().first == next; }, 30'000));
    resolve(next, txt({"id=next", "fingerprint=" + fingerprint}));
    const QList<Phone>& list = published.last();
    EXPECT_EQ(list.size(), PhoneDiscovery::maxServices);
    EXPECT_TRUE(std::any_of(list.cbegin(), list.cend(),
                            [](const Phone& p) { return p.id == QLatin1String("next"); }));
}

TEST_F(PhoneDiscoveryTest, AFullTableMakesWayOnlyForWhatGaveUp) {
    QList<ServiceHandle> handles;
    for (int i = 0; i < PhoneDiscovery::maxServices; ++i)
        handles.append(find(QStringLiteral("Orrila Silent %1").arg(i)));
    // One answered; one gave up after its retries; the rest still resolve.
    resolve(handles[0], txt({"id=answered", "fingerprint=" + fingerprint}));
    // Reaching maxRetries only uses up the retries; it takes one failure more to give up, hence
    // the <= in the loop. The failures may arrive without waiting for the retries between them.
    const ServiceHandle silent = handles[1];
    for (int failure = 0; failure <= PhoneDiscovery::maxRetries; ++failure)
        discovery.resolutionFailed(silent);

    const ServiceHandle newcomer = find("Orrila Newcomer");
    EXPECT_EQ(backend->resolved.last().first, newcomer);
    // The one that gave up loses its place but not its standing as a found service, so it is
    // paused and not stopped.
    EXPECT_EQ(backend->paused, QList<ServiceHandle>{silent});
    EXPECT_TRUE(backend->stopped.isEmpty());

    // Nothing else gave up: the next one waits, and is not resolved while it does.
    const ServiceHandle later = find("Orrila Later");
    EXPECT_EQ(backend->resolved.last().first, newcomer);
    resolve(later, txt({"id=later", "fingerprint=" + fingerprint}));
    EXPECT_EQ(ids(published.last()), QStringList{"answered"});

    // Places freed go first to what has not been tried, then to what gave up.
    // (Once a burst of removals is through.)
    remove("Orrila Silent 5");
    // The silent one has waited longer, since it lost its place before this service was found. The
    // untried service still goes first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend->resolved.last().first == later; }, 30'000));
    remove("Orrila Silent 6");
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend->resolved.last().first == silent; }, 30'000));
    resolve(silent, txt({"id=silent", "fingerprint=" + fingerprint}));
    // The phones are named after their instances, "Silent 0" and "Silent 1", which gives this
    // order.
    EXPECT_EQ(ids(published.last()), (QStringList{"answered", "silent"}));
}

TEST_F(PhoneDiscoveryTest, GivingUpHandsThePlaceToOneThatWaits) {
    QList<ServiceHandle> handles;
    for (int i = 0; i < PhoneDiscovery::maxServices; ++i)
        handles.append(find(QStringLiteral("Orrila Silent %1").arg(i)));
    const ServiceHandle waiting = find("Orrila Waiting");
    discovery.resolutionFailed(handles[3]); // a retry, still its place
    EXPECT_TRUE(backend->paused.isEmpty());
    // Together with the failure above this makes maxRetries + 1, the point of giving up.
    for (int failure = 0; failure < PhoneDiscovery::maxRetries; ++failure)
        discovery.resolutionFailed(handles[3]);
    EXPECT_EQ(backend->paused, QList<ServiceHandle>{handles[3]});
    // Here the place passes on at once, with no wait for the event loop, unlike a place freed by a
    // removal.
    EXPECT_EQ(backend->resolved.last().first, waiting);
    // A late answer of the one that gave up and waits brings nothing.
    const qsizetype before = published.size();
    resolve(handles[3], txt({"id=late", "fingerprint=" + fingerprint}));
    EXPECT_EQ(published.size(), before);
    EXPECT_TRUE(republish().isEmpty());
}

TEST_F(PhoneDiscoveryTest, WhatWasDroppedIsFoundByANewSearchOnceTheFloodIsGone) {
    const ServiceHandle phone = find("Orrila Real Phone");
    resolve(phone, txt({"id=real", "fingerprint=" + fingerprint, "name=Real"}));
    // The real phone holds one place, so the flood gets maxServices - 1 places and maxWaiting
    // waiting spots. The remaining 11 services are dropped, enough to call for a new search.
    constexpr int flood = PhoneDiscovery::maxServices + PhoneDiscovery::maxWaiting + 10;
    for (int i = 0; i < flood; ++i)
        find(QStringLiteral("Orrila Fake %1").arg(i));
    ASSERT_FALSE(backend->stopped.isEmpty());
    // This also removes handles that discovery dropped long before, which must do no harm.
    for (int i = 0; i < flood; ++i)
        remove(QStringLiteral("Orrila Fake %1").arg(i));
    EXPECT_EQ(names(published.last()), QStringList{"Real"});
    EXPECT_EQ(backend->browsed.size(), 1);

    // Removals are quiet: the search starts over, and what it listed stays listed meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend->browsed.size() == 2; }, 30'000));
    // The old search is stopped before the new one starts, but unlike stop() this carries the
    // listed phones over.
    EXPECT_EQ(backend->stops, 1);
    EXPECT_EQ(names(republish()), QStringList{"Real"});
    EXPECT_EQ(published.last().first().claim, Phone::Claim::unchecked);
    // The new search reports the phone under a new handle. It must merge with the carried entry
    // instead of appearing twice.
    const ServiceHandle again = find("Orrila Real Phone");
    resolve(again, txt({"id=real", "fingerprint=" + fingerprint, "name=Real"}));
    EXPECT_EQ(names(published.last()), QStringList{"Real"});
    // Until the carried list's time is up, a rival could still be among what was dropped.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return published.last().first().claim == Phone::Claim::alone; }, 30'000));
    EXPECT_EQ(names(published.last()), QStringList{"Real"});
    // Nothing was dropped during the second search, so no third one follows.
    EXPECT_EQ(backend->browsed.size(), 2);
}

TEST_F(PhoneDiscoveryTest, AServiceThatGaveUpIsNeitherListedNorARival) {
    const ServiceHandle stale = find("Orrila Old");
    resolve(stale, txt({"id=p1", "fingerprint=" + QByteArray(64, 'a')}));
    const ServiceHandle fresh = find("Orrila New");
    resolve(fresh, txt({"id=p1", "fingerprint=" + QByteArray(64, 'b')}));
    ASSERT_EQ(published.last().size(), 2);
    // The earlier usable answer does not shield the service: after maxRetries + 1 failures it
    // gives up, and its phone leaves the list even though no removal was reported.
    for (int failure = 0; failure <= PhoneDiscovery::maxRetries; ++failure)
        discovery.resolutionFailed(stale);
    ASSERT_EQ(published.last().size(), 1);
    EXPECT_EQ(published.last()[0].fingerprint, QString(64, u'b'));
    // It had a rival while it was live, and stays marked.
    EXPECT_EQ(published.last()[0].claim, Phone::Claim::contested);
}

struct ClaimCase {
    const char* name;
    // Each step: find and resolve a service (instance, id, fingerprint), or, without an id,
    // remove the instance.
    QList<std::array<const char*, 3>> steps;
    // What is listed at the end: fingerprint digit and claim of each phone, in list order.
    QList<std::pair<char, Phone::Claim>> listed;
};

TEST_F(PhoneDiscoveryTest, IdentitiesClaimingOneIdAreRivals) {
    using enum Phone::Claim;
    // The list is sorted by name, so A comes before B whichever was found first. With two services
    // of one identity a single phone is listed, written as the later one advertised it: "a" then
    // "A" gives "A". A contested mark outlasts the rival, but it belongs to the service as found:
    // once B is removed and found again, it starts without the mark.
    const QList<ClaimCase> cases = {
        {"one service", {{"A", "p1", "a"}}, {{'a', alone}}},
        {"two services, one identity", {{"A", "p1", "a"}, {"B", "p1", "a"}}, {{'a', alone}}},
        {"hex case is one identity", {{"A", "p1", "a"}, {"B", "p1", "A"}}, {{'A', alone}}},
        {"two identities, genuine first",
         {{"A", "p1", "a"}, {"B", "p1", "b"}},
         {{'a', contested}, {'b', contested}}},
        {"two identities, impostor first",
         {{"B", "p1", "b"}, {"A", "p1", "a"}},
         {{'a', contested}, {'b', contested}}},
        {"other ids are not rivals",
         {{"A", "p1", "a"}, {"B", "p2", "b"}},
         {{'a', alone}, {'b', alone}}},
        {"the survivor of a conflict stays marked",
         {{"A", "p1", "a"}, {"B", "p1", "b"}, {"A", nullptr, nullptr}},
         {{'b', contested}}},
        {"a reset: goodbye, then the new identity",
         {{"A", "p1", "a"}, {"A", nullptr, nullptr}, {"A", "p1", "b"}},
         {{'b', alone}}},
        {"announced anew after the rival left",
         {{"A", "p1", "a"},
          {"B", "p1", "b"},
          {"A", nullptr, nullptr},
          {"B", nullptr, nullptr},
          {"B", "p1", "b"}},
         {{'b', alone}}},
    };
    for (const ClaimCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own discovery, because contested marks would otherwise carry over
        // into the next one.
        PhoneDiscovery fresh{std::make_unique<FakeBackend>()};
        QList<Phone> last;
        QObject::connect(&fresh, &PhoneDiscovery::changed,
                         [&](const QList<Phone>& phones) { last = phones; });
        ServiceHandle next = 1000;
        QHash<QString, ServiceHandle> foundAs;
        for (const auto& [instance, id, digit] : c.steps) {
            const QString name = QStringLiteral("Orrila %1").arg(QLatin1String(instance));
            if (!id) {
                // take() also forgets the handle, so the same instance can be found again under a
                // new one. One handle per name is enough here, as no case has an instance in two
                // places.
                fresh.serviceRemoved(foundAs.take(name));
                continue;
            }
            fresh.serviceFound(++next, {name, type, domain});
            foundAs.insert(name, next);
            fresh.addressResolved(
                next, QStringLiteral("h.local."), 8443,
                txt({QByteArray("id=") + id, "fingerprint=" + QByteArray(64, digit[0])}));
        }
        QList<std::pair<char, Phone::Claim>> listed;
        for (const Phone& phone : last)
            listed.append({phone.fingerprint.at(0).toLatin1(), phone.claim});
        EXPECT_EQ(listed, c.listed);
    }
}

} // namespace
