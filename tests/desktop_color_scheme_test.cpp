// The shipped window follows the desktop's light or dark preference: a desktop portal of the
// test's own on a private session bus, and Qt's palette where the portal is absent or agrees.

#include "support/FakePortal.h"
#include "support/PrivateBus.h"
#include "support/PrivateXServer.h"
#include "support/WindowFixture.h"
#include "ui/WindowPalette.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");

QPalette qtDark() {
    QPalette palette(QColor("#eff0f1"), QColor("#31363b"));
    palette.setColor(QPalette::Window, QColor("#31363b"));
    palette.setColor(QPalette::WindowText, QColor("#eff0f1"));
    palette.setColor(QPalette::Base, QColor("#232629"));
    palette.setColor(QPalette::Text, QColor("#eff0f1"));
    return palette;
}

// The window reads the session bus: for this program a private one, made so before anything
// connects and stopped after the last test.
class SessionBus : public ::testing::Environment {
public:
    void SetUp() override {
        bus = std::make_unique<PrivateBus>();
        if (bus->start())
            address = bus->address();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }
    void TearDown() override { bus.reset(); }

    std::unique_ptr<PrivateBus> bus;
    // Empty when dbus-daemon did not start.
    QString address;
};

auto* const s_session =
    static_cast<SessionBus*>(::testing::AddGlobalTestEnvironment(new SessionBus));

class DesktopColorScheme : public WindowFixture {
protected:
    void SetUp() override {
        ASSERT_FALSE(s_session->address.isEmpty()) << "dbus-daemon did not start";
        m_qtPalette = QGuiApplication::palette();
        ++s_round;
        m_portalBus = QDBusConnection::connectToBus(s_session->address,
                                                    QStringLiteral("portal-%1").arg(s_round));
        ASSERT_TRUE(m_portalBus.isConnected());
        // The window opens in each test, once its portal is (or is not) there.
        ModelFixture::SetUp();
    }

    void TearDown() override {
        WindowFixture::TearDown();
        stopPortal();
        QDBusConnection::disconnectFromBus(m_portalBus.name());
        QGuiApplication::setPalette(m_qtPalette);
    }

    void startPortal(uint scheme, bool old = false) {
        m_portal.scheme = scheme;
        m_portal.old = old;
        ASSERT_TRUE(m_portal.start(m_portalBus));
    }

    void stopPortal() { m_portal.stop(m_portalBus); }

    // Opens the window, then starts the portal and waits until the window has asked it: the
    // window saw the portal come, so it has its match for the portal's signals too (taken first).
    void openWindowThenPortal(uint scheme) {
        openWindow();
        m_portal.reads = 0;
        startPortal(scheme);
        ASSERT_TRUE(waitUntil([&] { return m_portal.reads > 0; }));
    }

    // What the portal sends when the user changes the setting, from `bus`.
    void changeScheme(uint scheme, QDBusConnection* bus = nullptr) {
        ASSERT_TRUE(m_portal.change(scheme, bus ? *bus : m_portalBus));
    }

    // The window's background as drawn and the text colour the views take from Theme.
    [[nodiscard]] QColor background() const { return window->color(); }
    [[nodiscard]] bool looksDark() const {
        return themeColor("windowBackground") == background() && background().lightnessF() < 0.5 &&
               themeColor("primary").lightnessF() > 0.5;
    }
    [[nodiscard]] bool looksLike(const QPalette& palette) const {
        return background() == palette.color(QPalette::Window) &&
               themeColor("primary") == palette.color(QPalette::WindowText);
    }
    bool waitForLook(const QPalette& palette) {
        if (waitUntil([&] { return looksLike(palette); }))
            return true;
        ADD_FAILURE() << "the window shows " << qPrintable(background().name()) << " and "
                      << qPrintable(themeColor("primary").name()) << ", not "
                      << qPrintable(palette.color(QPalette::Window).name()) << " and "
                      << qPrintable(palette.color(QPalette::WindowText).name());
        return false;
    }

    static inline int s_round = 0;
    QDBusConnection m_portalBus{QString()};
    FakePortal m_portal;
    QPalette m_qtPalette;
};

TEST_F(DesktopColorScheme, TurnsDarkAndLightAgainAsThePortalSaysWithoutARestart) {
    openWindowThenPortal(0);
    ASSERT_TRUE(waitForLook(m_qtPalette));
    EXPECT_FALSE(looksDark());

    changeScheme(1);
    ASSERT_TRUE(waitForLook(WindowPalette::ownDark()));
    EXPECT_TRUE(looksDark());
    EXPECT_TRUE(themeColor("secondary").lightnessF() > 0.5);

    changeScheme(2);
    ASSERT_TRUE(waitForLook(m_qtPalette));
    changeScheme(1);
    ASSERT_TRUE(waitForLook(WindowPalette::ownDark()));
    changeScheme(0);
    ASSERT_TRUE(waitForLook(m_qtPalette));
    EXPECT_FALSE(looksDark());
}

// A dark setting made before the window opened, from a portal that has ReadOne or only Read.
TEST_F(DesktopColorScheme, StartsDarkWhenThePortalAlreadySaysSo) {
    for (const bool old : {false, true}) {
        SCOPED_TRACE(old ? "Read" : "ReadOne");
        startPortal(1, old);
        openWindow();
        EXPECT_TRUE(waitForLook(WindowPalette::ownDark()));
        closeWindow();
        stopPortal();
    }
}

// Only the portal speaks for the desktop: the same signal from another client changes nothing,
// and a portal that leaves takes its preference with it.
TEST_F(DesktopColorScheme, HearsThePortalAloneAndForgetsItWhenItLeaves) {
    openWindowThenPortal(1);
    ASSERT_TRUE(waitForLook(WindowPalette::ownDark()));
    QDBusConnection impostor =
        QDBusConnection::connectToBus(s_session->address, QStringLiteral("impostor"));
    ASSERT_TRUE(impostor.isConnected());
    changeScheme(2, &impostor);
    // Once the bus has answered the impostor and then the window's connection, its signal has
    // reached the window's connection and waits only for the event loop.
    ASSERT_TRUE(impostor.interface()->isServiceRegistered(kService).value());
    ASSERT_TRUE(QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value());
    settle();
    EXPECT_TRUE(looksLike(WindowPalette::ownDark()));
    QDBusConnection::disconnectFromBus(impostor.name());

    changeScheme(2);
    ASSERT_TRUE(waitForLook(m_qtPalette));
    changeScheme(1);
    ASSERT_TRUE(waitForLook(WindowPalette::ownDark()));
    stopPortal();
    ASSERT_TRUE(waitForLook(m_qtPalette));
    startPortal(1);
    EXPECT_TRUE(waitForLook(WindowPalette::ownDark()));
}

// Without a portal, or with one that agrees, Qt's palette decides, as a KDE colour scheme or a
// style hands it over, also while the window is open.
TEST_F(DesktopColorScheme, FollowsQtsPaletteWhereThePortalIsAbsentOrAgrees) {
    openWindow();
    ASSERT_TRUE(waitForLook(m_qtPalette));
    QGuiApplication::setPalette(qtDark());
    ASSERT_TRUE(waitForLook(qtDark()));
    EXPECT_TRUE(looksDark());
    QGuiApplication::setPalette(m_qtPalette);
    ASSERT_TRUE(waitForLook(m_qtPalette));

    startPortal(1);
    ASSERT_TRUE(waitForLook(WindowPalette::ownDark()));
    // Dark from Qt too: the desktop's own dark palette, not the window's.
    QGuiApplication::setPalette(qtDark());
    ASSERT_TRUE(waitForLook(qtDark()));
    // Qt dark while the desktop prefers light: the window's own light palette; Qt light: Qt's.
    changeScheme(2);
    ASSERT_TRUE(waitForLook(WindowPalette::ownLight()));
    QGuiApplication::setPalette(m_qtPalette);
    EXPECT_TRUE(waitForLook(m_qtPalette));
}

// The same tests with the window on an X server of their own, as a desktop shows it.
TEST(DesktopColorSchemeOnX, FollowsTheDesktopThere) {
    const std::optional<QString> output =
        runXHalf(QStringLiteral("1024x768x24"), "ORRILA_COLOR_SCHEME_ON_X",
                 QStringLiteral("DesktopColorScheme.*"));
    if (!output)
        return;
    // Each ran on X: none skipped, and X it was.
    EXPECT_FALSE(output->contains(QStringLiteral("SKIPPED"))) << output->toStdString();
    EXPECT_TRUE(output->contains(QStringLiteral("[       OK ] DesktopColorScheme.")))
        << output->toStdString();
}

} // namespace
