/*
 * Tests the desktop services: showing files over D-Bus, the clipboard, the state of the primary
 * button and the X11 timestamp guard. The file manager tests share one private bus, with a fake
 * service on one connection and the class under test on another; calls are recorded by the fake
 * and fallbacks by an opener callback. The clipboard tests work on the application's own
 * QClipboard, so each first writes what it needs. The X11 tests skip themselves when the platform
 * or a private X server they need is not there, and the last test is plain arithmetic on 32-bit
 * times.
 */
#include "platform/PlatformServices.h"
#include "platform/PointerButtons.h"
#include "platform/linux/DBusFileManager.h"
#include "platform/linux/LinuxClipboard.h"
#include "platform/linux/X11Pointer.h"
#include "platform/linux/X11TimestampGuard.h"
#include "support/PrivateBus.h"
#include "support/PrivateXServer.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <memory>

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to sit in the global namespace,
// where QString lives.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

// The defaulted comparison lets EXPECT_EQ compare whole lists of calls, which checks their order
// and number as well.
struct Call {
    QString method;
    QStringList uris;
    QString startupId;
    bool operator==(const Call&) const = default;
};

// Belongs in the same namespace as Call for the lookup to find it.
void PrintTo(const Call& call, std::ostream* out) {
    *out << call.method.toStdString() << "(" << call.uris.join(QLatin1Char(',')).toStdString()
         << ", \"" << call.startupId.toStdString() << "\")";
}

// Stands in for the desktop's file manager on the private bus and records what it is asked.
class FakeFileManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // Can be switched between calls of one test, so some calls succeed and later ones fail.
    bool failing = false;
    QList<Call> calls;

public Q_SLOTS:
    // The slot's name and parameter types form the D-Bus method that callers address, so renaming
    // it would make calls fail as unknown.
    void ShowItems(const QStringList& uris, const QString& startupId) {
        record(QStringLiteral("ShowItems"), uris, startupId);
    }
    void ShowFolders(const QStringList& uris, const QString& startupId) {
        record(QStringLiteral("ShowFolders"), uris, startupId);
    }

Q_SIGNALS:
    void called();

private:
    void record(const QString& method, const QStringList& uris, const QString& startupId) {
        // Recorded before the failure is sent, so a refused call still counts as received. The
        // error reply takes the place of the normal one, and QDBusContext allows it only while a
        // D-Bus call is being handled.
        calls.append({method, uris, startupId});
        if (failing)
            sendErrorReply(QDBusError::Failed, QStringLiteral("no window"));
        Q_EMIT called();
    }
};

const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");

class DBusFileManagerTest : public ::testing::Test {
protected:
    // One bus serves the whole suite. The environment variable has to be set this early because Qt
    // connects to the session bus once per process and keeps that connection.
    static void SetUpTestSuite() {
        s_bus = new PrivateBus;
        // Without dbus-daemon the address stays empty and the tests say so.
        (void)s_bus->start();
        // The factory uses the session bus: make it the private one before anything connects.
        qputenv("DBUS_SESSION_BUS_ADDRESS", s_bus->address().toUtf8());
    }
    static void TearDownTestSuite() {
        delete s_bus;
        s_bus = nullptr;
    }

    void SetUp() override {
        // A missing bus fails each test with a message here, before a connection to an empty
        // address is tried.
        ASSERT_FALSE(s_bus->address().isEmpty()) << "dbus-daemon did not start";
        ++s_round;
        // Qt keeps connections by name and returns the existing one for a name already in use, so
        // the round number gives each test new ones. Service and client are separate peers, so
        // calls between them really cross the bus.
        m_service = QDBusConnection::connectToBus(s_bus->address(),
                                                  QStringLiteral("service-%1").arg(s_round));
        m_client = QDBusConnection::connectToBus(s_bus->address(),
                                                 QStringLiteral("client-%1").arg(s_round));
        ASSERT_TRUE(m_service.isConnected());
        ASSERT_TRUE(m_client.isConnected());
    }

    void TearDown() override {
        // Withdrawn explicitly because disconnectFromBus only gives up the name: the connection
        // itself lives on while a QDBusConnection object, such as the member here, still refers to
        // it.
        m_service.unregisterObject(kPath);
        m_service.unregisterService(kService);
        QDBusConnection::disconnectFromBus(m_service.name());
        QDBusConnection::disconnectFromBus(m_client.name());
    }

    void registerFake() {
        // The object comes first: as soon as the service name is taken, callers may arrive, and
        // they must find something at the path.
        ASSERT_TRUE(m_service.registerObject(kPath, &m_fake, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(m_service.registerService(kService));
    }

    // Talks through the client connection and notes fallbacks in m_opened instead of opening a
    // window. The callback holds the fixture, so the manager must not outlive the test.
    DBusFileManager manager() {
        return DBusFileManager(m_client, [this](const QUrl& url) { m_opened.append(url); });
    }

    // Waits until the fallback opener has been called `count` times in all.
    bool waitForOpened(qsizetype count) {
        // qWaitFor runs the event loop, without which neither the replies nor the fallbacks would
        // be delivered. It returns as soon as the count is reached, at the latest after 30
        // seconds.
        return QTest::qWaitFor([&] { return m_opened.size() >= count; }, 30000);
    }
    bool waitForCalls(qsizetype count) {
        // Counts calls that arrived, failed ones included; the caller's reply may still be on its
        // way at that moment.
        return QTest::qWaitFor([&] { return m_fake.calls.size() >= count; }, 30000);
    }

    static inline PrivateBus* s_bus = nullptr;
    static inline int s_round = 0;
    // QDBusConnection has no default constructor, so these are placeholders until SetUp assigns
    // the real connections.
    QDBusConnection m_service{QString()};
    QDBusConnection m_client{QString()};
    FakeFileManager m_fake;
    QList<QUrl> m_opened;
};

TEST_F(DBusFileManagerTest, RevealAndOpenSendTheEncodedFileUri) {
    registerFake();
    DBusFileManager files = manager();
    // Picked for characters that need encoding: the space becomes %20, É becomes the two bytes
    // %C3%89, and # and ? become %23 and %3F. Left bare, those last two would start a fragment and
    // a query and cut the file name short.
    files.revealFile(QUrl::fromLocalFile(QStringLiteral("/tmp/Orrila Test/Été #1?.jpg")));
    files.openFolder(QUrl::fromLocalFile(QStringLiteral("/tmp/Orrila Test")));
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_EQ(
        m_fake.calls,
        (QList<Call>{{QStringLiteral("ShowItems"),
                      {QStringLiteral("file:///tmp/Orrila%20Test/%C3%89t%C3%A9%20%231%3F.jpg")},
                      QString()},
                     {QStringLiteral("ShowFolders"),
                      {QStringLiteral("file:///tmp/Orrila%20Test")},
                      QString()}}));

    // A failing call after the two good ones: replies come back in order, so the only fallback seen
    // is this one's, which shows the two good ones took none.
    m_fake.failing = true;
    files.openFolder(QUrl::fromLocalFile(QStringLiteral("/tmp/sentinel")));
    // One fallback is enough to wait for: had an earlier call caused one, it would already be in
    // the list and the comparison would fail.
    ASSERT_TRUE(waitForOpened(1));
    EXPECT_EQ(m_opened, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/sentinel"))});
}

TEST_F(DBusFileManagerTest, WithoutAFileManagerTheFolderIsOpened) {
    // No service registered: the bus itself answers that nobody owns the name.
    DBusFileManager files = manager();
    // Revealing falls back to the folder holding the file, opening to the folder itself, so both
    // calls end with the same URL in the list.
    files.revealFile(QUrl::fromLocalFile(QStringLiteral("/home/me/Downloads/Orrila/a b.jpg")));
    files.openFolder(QUrl::fromLocalFile(QStringLiteral("/home/me/Downloads/Orrila")));
    ASSERT_TRUE(waitForOpened(2));
    EXPECT_EQ(m_opened,
              (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/home/me/Downloads/Orrila")),
                           QUrl::fromLocalFile(QStringLiteral("/home/me/Downloads/Orrila"))}));
}

TEST_F(DBusFileManagerTest, AFileManagerThatFailsLeadsToTheFolder) {
    registerFake();
    m_fake.failing = true;
    DBusFileManager files = manager();
    files.revealFile(QUrl::fromLocalFile(QStringLiteral("/data/photos/IMG_1.heic")));
    ASSERT_TRUE(waitForOpened(1));
    // Exactly one call: a failure leads straight to the folder, without a second try on the bus.
    EXPECT_EQ(m_fake.calls.size(), 1);
    EXPECT_EQ(m_opened, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/data/photos"))});
}

TEST_F(DBusFileManagerTest, WithoutABusTheFolderIsOpenedAtOnce) {
    DBusFileManager files(QDBusConnection(QStringLiteral("never-connected")),
                          [this](const QUrl& url) { m_opened.append(url); });
    files.revealFile(QUrl::fromLocalFile(QStringLiteral("/data/photos/IMG_1.heic")));
    // Checked without waiting, since with no connection there is no reply to wait for and the
    // opener must run inside revealFile.
    EXPECT_EQ(m_opened, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/data/photos"))});
}

TEST_F(DBusFileManagerTest, AnythingButALocalFileUrlIsRefused) {
    registerFake();
    DBusFileManager files = manager();
    const QList<QUrl> refused{QUrl(),
                              QUrl(QStringLiteral("https://example.com/a.jpg")),
                              QUrl(QStringLiteral("smb://server/share/a.jpg")),
                              QUrl(QStringLiteral("file://server/share/a.jpg")),
                              QUrl(QStringLiteral("file:a.jpg")),
                              QUrl(QStringLiteral("javascript:alert(1)"))};
    for (const QUrl& url : refused) {
        files.revealFile(url);
        files.openFolder(url);
    }
    // Nothing of the above reached the bus or the desktop: the next call is the first seen.
    files.openFolder(QUrl::fromLocalFile(QStringLiteral("/tmp")));
    // The first call must be answered well before failing is set, otherwise /tmp would fall back
    // too and spoil the list of opened folders.
    ASSERT_TRUE(waitForCalls(1));
    m_fake.failing = true;
    files.openFolder(QUrl::fromLocalFile(QStringLiteral("/srv")));
    // The failing /srv call serves as an end mark: when its fallback arrives, one caused by the
    // refused URLs or by /tmp would have shown up before it.
    ASSERT_TRUE(waitForOpened(1));
    EXPECT_EQ(
        m_fake.calls,
        (QList<Call>{{QStringLiteral("ShowFolders"), {QStringLiteral("file:///tmp")}, QString()},
                     {QStringLiteral("ShowFolders"), {QStringLiteral("file:///srv")}, QString()}}));
    EXPECT_EQ(m_opened, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/srv"))});
}

TEST_F(DBusFileManagerTest, TheFactoryUsesTheSessionBus) {
    registerFake();
    // The factory is given no connection, so the call reaches the fake only through the session
    // bus address set for the suite.
    const std::unique_ptr<FileManager> files = makeFileManager();
    files->revealFile(QUrl::fromLocalFile(QStringLiteral("/tmp/x.png")));
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(m_fake.calls, (QList<Call>{{QStringLiteral("ShowItems"),
                                          {QStringLiteral("file:///tmp/x.png")},
                                          QString()}}));
}

TEST(SystemClipboardTest, PlainTextRoundTrip) {
    const std::unique_ptr<SystemClipboard> clipboard = makeSystemClipboard();
    // Mixes what a careless conversion would lose: a character outside the 16-bit range,
    // typographic quotes, a line break and a trailing tab.
    const QString text = QStringLiteral("Code 123456 · “quoted” 👋\nsecond line\t");
    EXPECT_TRUE(clipboard->writeText(text));
    EXPECT_EQ(clipboard->readText(), text);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // Exactly one format is offered, so no rich variant travels along with the text.
    EXPECT_EQ(data->formats(), QStringList{QStringLiteral("text/plain")});
}

TEST(SystemClipboardTest, EmptyTextReplacesWhatWasThere) {
    LinuxClipboard clipboard;
    auto* image = new QMimeData;
    image->setImageData(QImage(4, 4, QImage::Format_RGB32));
    image->setText(QStringLiteral("old"));
    // QClipboard takes ownership of the data, which is why it is created with new and not deleted
    // here.
    QGuiApplication::clipboard()->setMimeData(image);
    // Even a null string has to replace the old content; treating it as "nothing to do" would
    // leave the image and the old text in place.
    EXPECT_TRUE(clipboard.writeText(QString()));
    EXPECT_EQ(clipboard.readText(), QString());
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(data->hasImage());
}

TEST(SystemClipboardTest, OnlyPlainTextIsRead) {
    struct Case {
        const char* name;
        // A factory instead of a finished object: the clipboard owns and later deletes what it is
        // given, so each case has to build its own.
        std::function<QMimeData*()> make;
        QString expected;
    };
    const QList<Case> cases{
        {"image",
         [] {
             auto* d = new QMimeData;
             d->setImageData(QImage(4, 4, QImage::Format_RGB32));
             return d;
         },
         QString()},
        {"file urls",
         [] {
             auto* d = new QMimeData;
             // QMimeData also offers URLs as text when no plain text is set, so an empty result
             // shows that the reader does not take that substitute.
             d->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.jpg"))});
             return d;
         },
         QString()},
        {"html",
         [] {
             auto* d = new QMimeData;
             d->setHtml(QStringLiteral("<b>bold</b>"));
             return d;
         },
         QString()},
        {"nothing", [] { return new QMimeData; }, QString()},
        {"utf-8 text",
         [] {
             auto* d = new QMimeData;
             // The text is present only under the name with a charset, so a lookup of bare
             // "text/plain" alone would miss it.
             d->setData(QStringLiteral("text/plain;charset=utf-8"),
                        QStringLiteral("Grüße").toUtf8());
             return d;
         },
         QStringLiteral("Grüße")},
        {"text beside html",
         [] {
             auto* d = new QMimeData;
             d->setHtml(QStringLiteral("<b>bold</b>"));
             // With both forms present, the plain text is returned and the markup is left out.
             d->setText(QStringLiteral("bold"));
             return d;
         },
         QStringLiteral("bold")},
    };
    LinuxClipboard clipboard;
    for (const Case& c : cases) {
        QGuiApplication::clipboard()->setMimeData(c.make());
        EXPECT_EQ(clipboard.readText(), c.expected) << c.name;
    }
    QGuiApplication::clipboard()->clear();
    EXPECT_EQ(clipboard.readText(), QString()) << "cleared";
}

TEST(SystemClipboardTest, ASecretCarriesTheHintAndIsClearedOnlyWhileItIsThere) {
    LinuxClipboard clipboard;
    const QString hint = QStringLiteral("x-kde-passwordManagerHint");
    ASSERT_TRUE(clipboard.writeSecret(QStringLiteral("482913"), std::chrono::minutes(1)));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), "482913");
    // The marker travels in a format of its own beside the text, so programs that do not know it
    // still paste normally.
    EXPECT_EQ(data->data(hint), "secret");
    EXPECT_EQ(clipboard.readText(), "482913");

    // A different text must leave the secret untouched; only the matching one below empties the
    // clipboard.
    EXPECT_FALSE(clipboard.clearIfHolding(QStringLiteral("111111")));
    EXPECT_EQ(clipboard.readText(), "482913");
    EXPECT_TRUE(clipboard.clearIfHolding(QStringLiteral("482913")));
    EXPECT_EQ(clipboard.readText(), QString());

    // Plain text after a secret carries no hint, and is never taken for the secret.
    ASSERT_TRUE(clipboard.writeSecret(QStringLiteral("5521"), std::chrono::minutes(1)));
    ASSERT_TRUE(clipboard.writeText(QStringLiteral("note")));
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasFormat(hint));
    // The secret was replaced by a note, so asking to clear it must report false and leave the
    // note alone.
    EXPECT_FALSE(clipboard.clearIfHolding(QStringLiteral("5521")));
    EXPECT_EQ(clipboard.readText(), "note");
}

TEST(SystemClipboardTest, AnExpiredSecretAnswersNothingYetStaysTheProgramsOwn) {
    LinuxClipboard clipboard;
    ASSERT_TRUE(clipboard.writeSecret(QStringLiteral("482913"), std::chrono::milliseconds(200)));
    // Read again after the lifetime has ended, so the test relies on this object staying the
    // clipboard's data: it is emptied, not replaced by another one.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), "482913");

    // Every paste asks the owner's data: once the lifetime has ended, it has nothing to give,
    // whether or not the clipboard could be emptied then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return data->formats().isEmpty(); }, 20'000));
    EXPECT_EQ(data->text(), QString());
    EXPECT_FALSE(data->hasText());
    EXPECT_TRUE(data->data(QStringLiteral("x-kde-passwordManagerHint")).isEmpty());
    EXPECT_EQ(clipboard.readText(), QString());
    // The secret is still recognised after it has expired: a wrong value is turned down, the right
    // one is accepted although the data no longer yields it.
    EXPECT_FALSE(clipboard.clearIfHolding(QStringLiteral("111111")));
    EXPECT_TRUE(clipboard.clearIfHolding(QStringLiteral("482913")));

    // Once another program owns the clipboard, an expired secret leaves it alone.
    ASSERT_TRUE(clipboard.writeSecret(QStringLiteral("5521"), std::chrono::milliseconds(1)));
    auto* other = new QMimeData;
    // The same text as the expired secret, on purpose: comparing the text alone would clear it, so
    // the answer has to depend on who put the data there.
    other->setText(QStringLiteral("5521"));
    QGuiApplication::clipboard()->setMimeData(other);
    EXPECT_FALSE(clipboard.clearIfHolding(QStringLiteral("5521")));
    EXPECT_EQ(clipboard.readText(), "5521");
}

TEST(PointerButtonsTest, FollowsTheReportedStateWithoutALiveQuery) {
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        GTEST_SKIP() << "on X11 the live query answers, not the reported state";
    EXPECT_FALSE(PointerButtons::primaryButtonDown());
    QWindow window;
    window.resize(100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // QTest feeds the press through Qt's own event handling, so it updates the state Qt reports
    // without a real device.
    QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(PointerButtons::primaryButtonDown());
    QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(PointerButtons::primaryButtonDown());
    // Some button being down is not enough: only the primary one may count.
    QTest::mousePress(&window, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_FALSE(PointerButtons::primaryButtonDown());
    QTest::mouseRelease(&window, Qt::RightButton, {}, QPoint(10, 10));
}

// Run under X11 (xvfb-run with QT_QPA_PLATFORM=xcb): the application's own connection is asked, and
// a press that only Qt has seen does not count.
TEST(PointerButtonsTest, OnX11TheWindowSystemIsAsked) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the X11 platform";
    // The result is optional, so comparing with false also demands that an answer was obtained;
    // nullopt would fail.
    EXPECT_EQ(X11Pointer::primaryButtonDown(), false);
    QWindow window;
    window.resize(100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(10, 10));
    // Makes sure that Qt does believe the button is down, so the false on the next line can only
    // come from asking the X server.
    EXPECT_TRUE(QGuiApplication::mouseButtons().testFlag(Qt::LeftButton));
    EXPECT_FALSE(PointerButtons::primaryButtonDown());
    QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(10, 10));
}

// Looks only at direct children of the application object, so it relies on guards being parented
// there.
qsizetype timestampGuards() {
    return QCoreApplication::instance()
        ->findChildren<X11TimestampGuard*>(QString(), Qt::FindDirectChildrenOnly)
        .size();
}

// The guard is a choice for the whole application, made with the platform's services: on X11
// only, once however often asked, and never by a clipboard.
TEST(PlatformGuardsTest, TheTimestampGuardIsInstalledOnceOnX11Only) {
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    const qsizetype before = timestampGuards();
    {
        // The inner scope ends both clipboards before the installation, and the count taken while
        // they exist shows that creating them adds no guard.
        LinuxClipboard clipboard;
        const std::unique_ptr<SystemClipboard> made = makeSystemClipboard();
        EXPECT_EQ(timestampGuards(), before);
    }
    installPlatformGuards();
    installPlatformGuards();
    // Two calls must leave one guard on X11 and none elsewhere.
    EXPECT_EQ(timestampGuards(), x11 ? 1 : 0);
}

// From ctest: the same on a private Xvfb, in a run of this program of its own.
TEST(PlatformGuardsTest, OnItsOwnXServer) {
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        GTEST_SKIP() << "already on X";
    if (!PrivateXServer::installed())
        GTEST_SKIP() << "Xvfb is not installed";
    PrivateXServer server;
    ASSERT_FALSE(server.display().isEmpty()) << server.errors().toStdString();

    // A second process is needed because a Qt application picks its platform when it starts and
    // cannot move to X11 afterwards.
    QProcess child;
    QProcessEnvironment env = server.clientEnvironment();
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Runs this same program limited to the guard test, so the child does not start this test
    // again.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=PlatformGuardsTest.TheTimestampGuard*")});
    ASSERT_TRUE(child.waitForStarted(30000));
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code alone is too weak: a filter that matches nothing, or a skipped test, also ends
    // with 0. The summary must say that one test passed.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    server.stop();
}

// The X11 query against a real X server whose button is pressed and released through XTest.
TEST(PointerButtonsTest, AsksTheXServerForTheLiveState) {
    if (!PrivateXServer::installed())
        GTEST_SKIP() << "Xvfb is not installed";
    PrivateXServer server;
    const QString display = server.display();
    ASSERT_FALSE(display.isEmpty()) << server.errors().toStdString();

    // xcb_connect reports failure through xcb_connection_has_error and not by returning null, and
    // even a failed connection has to be released with xcb_disconnect.
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect((QStringLiteral(":") + display).toLatin1().constData(), nullptr),
        &xcb_disconnect);
    ASSERT_EQ(xcb_connection_has_error(connection.get()), 0);
    // Uses the checked form of the request: waiting for its result makes sure the server has dealt
    // with the event before the button is queried.
    const auto fake = [&](uint8_t type, uint8_t button) {
        const xcb_void_cookie_t cookie = xcb_test_fake_input_checked(
            connection.get(), type, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        // xcb allocates the error with malloc, so it is released with free; null means the request
        // succeeded.
        std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
            xcb_request_check(connection.get(), cookie), &std::free);
        return error == nullptr;
    };

    EXPECT_EQ(X11Pointer::primaryButtonDown(connection.get()), false);
    ASSERT_TRUE(fake(XCB_BUTTON_PRESS, 1));
    EXPECT_EQ(X11Pointer::primaryButtonDown(connection.get()), true);
    ASSERT_TRUE(fake(XCB_BUTTON_RELEASE, 1));
    EXPECT_EQ(X11Pointer::primaryButtonDown(connection.get()), false);
    // Button 3 is the right one in X's numbering, so a press that is live on the server still must
    // not be reported as the primary.
    ASSERT_TRUE(fake(XCB_BUTTON_PRESS, 3));
    EXPECT_EQ(X11Pointer::primaryButtonDown(connection.get()), false);
    ASSERT_TRUE(fake(XCB_BUTTON_RELEASE, 3));

    server.stop();
    // A connection whose server went away gives no answer rather than a guess.
    EXPECT_EQ(X11Pointer::primaryButtonDown(connection.get()), std::nullopt);
    // Having no connection is treated like a dead one: no answer, which callers can tell from "not
    // pressed".
    EXPECT_EQ(X11Pointer::primaryButtonDown(nullptr), std::nullopt);
}

} // namespace

#include "platform_services_test.moc"

// Qt's X clock moves only forward, by less than half the 32-bit range at a time. Once it adopted a
// requestor's time from the server's future, the stamps of the guard bring it back exactly.
TEST(X11TimestampGuardTest, RewindsAClockThatOnlyMovesForward) {
    // A model of the clock: the difference is taken modulo 2^32 and read as signed, so a time
    // counts as later only if it lies less than 2^31 ahead. A clock at 0 takes whatever comes
    // first.
    const auto advance = [](quint32& clock, quint32 time) {
        if (qint32(time - clock) > 0 || clock == 0)
            clock = time;
    };
    struct Case {
        const char* name;
        // Both times are 32-bit milliseconds that wrap round, so the plain larger-than comparison
        // would not tell which is later.
        quint32 serverNow;
        quint32 requested;
        bool ahead;
    };
    // Across the wrap, 1000 - 4294000000 is 968296 modulo 2^32, which is positive, so 1000 is
    // ahead. After a month, 1797424446 - 2600000000 is negative as a signed value, so the very
    // request that is ahead on a young server counts as old.
    const QList<Case> cases{
        {"seconds since 1970 on a young server", 1728965, 1797424446, true},
        {"ahead across the wrap", 4294000000u, 1000, true},
        {"just ahead", 500000, 500001, true},
        {"the server's own time", 500000, 500000, false},
        {"an older time", 500000, 400000, false},
        {"seconds since 1970 on a server up for a month", 2600000000u, 1797424446, false},
        {"CurrentTime", 500000, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(X11TimestampGuard::isAhead(c.requested, c.serverNow), c.ahead) << c.name;
        if (!c.ahead)
            continue;
        // Starts at the server's time, as a clock that has followed the server so far.
        quint32 clock = c.serverNow;
        advance(clock, c.requested);
        // Confirms that the clock really was carried off to the requested time; otherwise there
        // would be nothing to bring back.
        ASSERT_EQ(clock, c.requested) << c.name;
        // Going back means going forward round the whole range in steps below 2^31. From 500001 to
        // 500000 the way is 4294967295, more than two steps of at most 2147483647 can cover, so
        // that case needs at least three stamps. A stamp too far ahead would be ignored, and the
        // final comparison would fail.
        for (const quint32 stamp : X11TimestampGuard::rewind(c.requested, c.serverNow))
            advance(clock, stamp);
        EXPECT_EQ(clock, c.serverNow) << c.name;
    }
}
