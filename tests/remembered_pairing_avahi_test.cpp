// Pairings remembered on this computer, against a real Secret Service: a gnome-keyring of the
// test's own (its secrets only, on a private session bus, its login keyring created unlocked in a
// private home), the real model and vault, and the phone simulator found through the namespace's
// Avahi. The same program without a service on its bus runs as remembered_pairing_without_service
// (tests/CMakeLists.txt), where the choice is not offered.
#include "model/BrowserModel.h"
#include "platform/PlatformServices.h"
#include "store/OriginalStore.h"
#include "support/PrivateBus.h"
#include "support/SimulatedPhone.h"
#include "support/WindowFixture.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {
constexpr int patienceMs = 60'000;
const QString expired = QStringLiteral("Pairing expired. Enter the code shown on your phone.");

// gnome-keyring-daemon serving org.freedesktop.secrets on `bus`, its keyrings under a home of
// its own; the login keyring is made with a password given on stdin and is unlocked.
class PrivateKeyring {
public:
    explicit PrivateKeyring(QString bus) : m_bus(std::move(bus)) {}
    ~PrivateKeyring() {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(10'000))
            m_daemon.kill();
    }

    [[nodiscard]] bool start() {
        m_daemon.setProcessEnvironment(environment());
        m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_daemon.start(QStringLiteral("gnome-keyring-daemon"),
                       {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                        QStringLiteral("--components=secrets")});
        if (!m_home.isValid() || !m_daemon.waitForStarted(patienceMs))
            return false;
        m_daemon.write("keyring-password");
        m_daemon.closeWriteChannel();
        // Serving once the default collection (the login keyring) is there.
        QDBusConnection connection =
            QDBusConnection::connectToBus(m_bus, QStringLiteral("keyring-check"));
        return QTest::qWaitFor(
            [&] {
                QDBusMessage ask = QDBusMessage::createMethodCall(
                    QStringLiteral("org.freedesktop.secrets"),
                    QStringLiteral("/org/freedesktop/secrets"),
                    QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
                ask << QStringLiteral("default");
                const QDBusMessage reply = connection.call(ask);
                return reply.type() == QDBusMessage::ReplyMessage &&
                       reply.arguments().value(0).value<QDBusObjectPath>().path() !=
                           QLatin1String("/");
            },
            patienceMs);
    }

    // What `secret-tool lookup` finds for the phone's id and fingerprint; nothing when it finds
    // nothing.
    [[nodiscard]] std::optional<QString> lookup(const QString& id,
                                                const QString& fingerprint) const {
        QProcess tool;
        tool.setProcessEnvironment(environment());
        tool.start(QStringLiteral("secret-tool"),
                   {QStringLiteral("lookup"), QStringLiteral("phone-id"), id,
                    QStringLiteral("fingerprint"), fingerprint});
        if (!tool.waitForFinished(patienceMs)) {
            ADD_FAILURE() << "secret-tool did not answer";
            return std::nullopt;
        }
        const QString found = QString::fromUtf8(tool.readAllStandardOutput());
        if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0 || found.isEmpty())
            return std::nullopt;
        return found;
    }

private:
    [[nodiscard]] QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus);
        return env;
    }

    QString m_bus;
    QTemporaryDir m_home;
    QProcess m_daemon;
};

// One bus for the program, and a keyring on it for the suites that need one: libsecret keeps the
// first session bus it meets. Both go when the tests are over, before the application.
class SessionBus : public ::testing::Environment {
public:
    void TearDown() override {
        keyring.reset();
        bus.reset();
    }
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<PrivateKeyring> keyring;
};
SessionBus* const session =
    static_cast<SessionBus*>(::testing::AddGlobalTestEnvironment(new SessionBus));

void startBus() {
    if (session->bus)
        return;
    session->bus = std::make_unique<PrivateBus>();
    ASSERT_TRUE(session->bus->start()) << "dbus-daemon did not start";
    qputenv("DBUS_SESSION_BUS_ADDRESS", session->bus->address().toUtf8());
}

void startKeyring() {
    startBus();
    if (session->keyring)
        return;
    session->keyring = std::make_unique<PrivateKeyring>(session->bus->address());
    ASSERT_TRUE(session->keyring->start()) << "gnome-keyring-daemon did not serve";
}
} // namespace

class RememberedPairing : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startKeyring());
        QSettings().clear();
    }
    void TearDown() override {
        model.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The simulator as this test's phone; its certificate stays in `state` across starts, its
    // tokens do not.
    void startPhone() {
        phone = std::make_unique<SimulatedPhone>(
            QStringList{"--media", media.path(), "--id", phoneId, "--code", code, "--name",
                        QStringLiteral("Keyring Phone"), "--port", "0", "--state", state.path()});
        ASSERT_TRUE(phone->start(patienceMs)) << phone->diagnostics().toStdString();
        ASSERT_TRUE(phone->waitAdvertised(patienceMs)) << phone->diagnostics().toStdString();
    }

    // The program (re)started: a new model that finds the phone and selects it.
    void startModel() {
        model.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        model = std::make_unique<BrowserModel>(std::make_unique<OriginalStore>(downloads.path()));
        ASSERT_TRUE(waitUntil([&] { return selectedPort() == phone->ready().port; })) << describe();
        ASSERT_TRUE(waitUntil([&] { return model->session()->memory()->available(); }));
    }

    void pairWithCode() {
        ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); })) << describe();
        ASSERT_FALSE(model->session()->paired()) << describe();
        model->session()->pair(code);
        ASSERT_TRUE(waitUntil([&] { return settledPaired(); })) << describe();
    }

    [[nodiscard]] int selectedPort() const {
        const auto& selected = model->session()->selected();
        return selected ? selected->port : 0;
    }
    [[nodiscard]] bool settledPaired() const {
        return !model->session()->busy() && model->session()->paired() &&
               !model->media()->items().isEmpty();
    }
    [[nodiscard]] std::optional<QString> kept() const {
        return session->keyring->lookup(phoneId, phone->ready().fingerprint);
    }
    [[nodiscard]] std::string describe() const {
        return QStringLiteral("message \"%1\", paired %2, busy %3, port %4")
            .arg(model->session()->message())
            .arg(model->session()->paired())
            .arg(model->session()->busy())
            .arg(selectedPort())
            .toStdString();
    }

    QTemporaryDir media;
    QTemporaryDir downloads;
    QTemporaryDir state;
    const QString phoneId =
        QStringLiteral("keyring-") + QUuid::createUuid().toString(QUuid::Id128).left(10);
    const QString code = QStringLiteral("246810");
    std::unique_ptr<SimulatedPhone> phone;
    std::unique_ptr<BrowserModel> model;
};

TEST_F(RememberedPairing, RestartPairsWithoutACodeUntilThePhoneRefusesTheToken) {
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(media.filePath(QStringLiteral("one.png"))));
    startPhone();
    startModel();
    EXPECT_FALSE(model->session()->memory()->enabled()) << "off until chosen";

    // Without the choice nothing is kept, and a restart asks for the code.
    pairWithCode();
    EXPECT_FALSE(kept());
    startModel();
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    EXPECT_FALSE(model->session()->paired());

    // With it, the token goes to the login keyring under the phone's id and fingerprint.
    model->session()->memory()->setEnabled(true);
    pairWithCode();
    ASSERT_TRUE(waitUntil([&] { return kept().has_value(); }));

    // The program restarted: paired with the kept token, without a code, the first page listed.
    startModel();
    EXPECT_TRUE(model->session()->memory()->enabled());
    ASSERT_TRUE(waitUntil([&] { return settledPaired(); })) << describe();
    EXPECT_TRUE(model->session()->message().isEmpty()) << describe();

    // The phone restarted: its identity stays, the token it gave is gone. The 401 forgets the
    // kept token and the code is asked for.
    const int before = phone->ready().port;
    phone->stop();
    startPhone();
    ASSERT_TRUE(waitUntil([&] { return selectedPort() == phone->ready().port; })) << describe();
    ASSERT_NE(phone->ready().port, before);
    ASSERT_TRUE(waitUntil([&] {
        return !model->session()->busy() && model->session()->message() == expired;
    })) << describe();
    EXPECT_FALSE(model->session()->paired());
    ASSERT_TRUE(waitUntil([&] { return !kept().has_value(); }));

    // Paired again with the code, then forgotten: nothing is left in the keyring, and the phone
    // asks for the code again.
    pairWithCode();
    ASSERT_TRUE(waitUntil([&] { return kept().has_value(); }));
    model->forgetSelectedPhone();
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); })) << describe();
    EXPECT_FALSE(model->session()->paired());
    EXPECT_FALSE(kept());
    startModel();
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    EXPECT_FALSE(model->session()->paired());

    // Turning the choice off drops what was kept.
    pairWithCode();
    ASSERT_TRUE(waitUntil([&] { return kept().has_value(); }));
    model->session()->memory()->setEnabled(false);
    ASSERT_TRUE(waitUntil([&] { return !kept().has_value(); }));
    EXPECT_FALSE(QSettings().value(QStringLiteral("remember-pairing")).toBool());
}

// The choice beside the code, in the real window.
class RememberChoiceView : public WindowFixture {
protected:
    // Selects a phone; once the vault has answered the lookup the choice starts, the pairing
    // view is settled.
    void showPairView() {
        QSettings().setValue(QStringLiteral("remember-pairing"), true);
        makeVault = [] { return makeTokenVault(); };
        makeModel();
        openWindow();
        FakePhone* phone = phones.emplace_back(std::make_unique<FakePhone>()).get();
        advertise(phone->phone());
        ASSERT_TRUE(waitUntil([&] { return model->session()->selected().has_value(); }));
        ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
        settle();
        ASSERT_EQ(contentName(), "pairView");
        EXPECT_EQ(phone->count(QStringLiteral("/v1/media")), 0) << "nothing was kept";
    }
    std::vector<std::unique_ptr<FakePhone>> phones;
};

class RememberChoiceShown : public RememberChoiceView {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startKeyring());
        RememberChoiceView::SetUp();
    }
};

TEST_F(RememberChoiceShown, BesideTheCodeWhereTheDesktopKeepsSecrets) {
    showPairView();
    ASSERT_TRUE(waitUntil([&] { return isShown(QStringLiteral("rememberPairingBox")); }));
    EXPECT_TRUE(find(QStringLiteral("rememberPairingBox"))->property("checked").toBool());
    ASSERT_TRUE(click(QStringLiteral("rememberPairingBox")));
    EXPECT_FALSE(model->session()->memory()->enabled());
    EXPECT_FALSE(QSettings().value(QStringLiteral("remember-pairing")).toBool());
}

// Run alone (GTEST_FILTER), on a bus no Secret Service is on.
class WithoutSecretService : public RememberChoiceView {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startBus());
        RememberChoiceView::SetUp();
    }
};

TEST_F(WithoutSecretService, TheChoiceIsNotShown) {
    showPairView();
    EXPECT_FALSE(model->session()->memory()->available());
    EXPECT_FALSE(isShown(QStringLiteral("rememberPairingBox")));
}
