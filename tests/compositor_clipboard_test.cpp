// The desktop's clipboard under real window systems: a private Xvfb, a headless sway (wlroots),
// the same without a keyboard (with no input device, and with a pointer that taps), a headless
// mutter (GNOME's compositor) and, where it is installed and starts, KWin. The program's own
// clipboard (Qt's, as the application uses it) under the model's copy of a code, a note's Copy
// button and the transfers to and from a phone on loopback; the clipboard read and written by other
// programs (xclip, wl-clipboard); another window that takes the focus.
//
// From ctest, each test starts its window system and a private session bus, and runs the session
// half of this program in it as a child process. sway refuses to run as root, so it runs as the
// unprivileged user "nobody" with a runtime folder of its own. Headless mutter has no keyboard
// until a remote-desktop session gives it one, and GNOME hands the clipboard only to the client
// with the keyboard focus: the session half starts such a session, and sends its keys through it.
// Before anything only the focused window may do, the session half presses a key in its window
// and waits until the window has it, as a user's hand would; other programs' windows (wl-paste's
// and wl-copy's on GNOME among them) take the keyboard in between.

#include "model/BrowserModel.h"
#include "model/ClipboardTransfer.h"
#include "model/SmsWatch.h"
#include "platform/linux/DBusNotifications.h"
#include "protocol/PhoneDiscovery.h"
#include "store/OriginalStore.h"
#include "support/FakeNotificationService.h"
#include "support/FakePhone.h"
#include "support/LogCapture.h"
#include "support/SeamFakes.h"
#include "text/PlatformWords.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const char* sessionFlag = "ORRILA_CLIPBOARD_SESSION";
const char* otherWindowFlag = "ORRILA_OTHER_WINDOW";
// The other window's report of its keyboard focus, a line on its standard output.
const QByteArray otherFocusLine = "orrila-other-window-focus:";
// A sway session whose seat has no keyboard at all.
const QString keyboardless = QStringLiteral("sway-keyboardless");
constexpr int patienceMs = 60'000;
constexpr std::chrono::milliseconds codeLifetime = 3s;
const QString notCopiedSummary = QStringLiteral("Code not copied");

QString tool(const char* name) {
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

QString session() {
    return qEnvironmentVariable(sessionFlag);
}

bool wayland() {
    return session() != QLatin1String("x11");
}

// Whether a keyboard decides which client may change the clipboard.
bool focusRules() {
    return wayland() && session() != keyboardless;
}

struct ToolRun {
    int exitCode = -1;
    QByteArray output;
};

// Runs a tool without blocking the event loop: a paste waits for this very process to hand the
// text over.
ToolRun runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    ToolRun run;
    if (!process.waitForStarted(patienceMs))
        return run;
    process.closeWriteChannel();
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, patienceMs)) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = process.readAllStandardOutput();
    return run;
}

// What another program pastes now: the clipboard's text, empty when it yields none.
QString paste() {
    const ToolRun run =
        wayland() ? runTool(tool("wl-paste"), {QStringLiteral("--no-newline"),
                                               QStringLiteral("--type"), QStringLiteral("text")})
                  : runTool(tool("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                            QStringLiteral("clipboard")});
    return run.exitCode == 0 ? QString::fromUtf8(run.output) : QString();
}

// Counts the changes of the clipboard's owner that mutter's remote-desktop session reports.
class OwnerChanges : public QObject {
    Q_OBJECT
public:
    qsizetype count = 0;
public Q_SLOTS:
    void changed() { ++count; }
};

class PaintedWindow final : public QRasterWindow {
public:
    explicit PaintedWindow(QColor colour) : m_colour(colour) {}

    int presses = 0;
    int clicks = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        Q_UNUSED(event)
        ++presses;
    }
    void mousePressEvent(QMouseEvent* event) override {
        Q_UNUSED(event)
        ++clicks;
    }
    void paintEvent(QPaintEvent* event) override {
        Q_UNUSED(event)
        QPainter(this).fillRect(QRect(QPoint(), size()), m_colour);
    }

private:
    QColor m_colour;
};

} // namespace

// The session half: runs inside the window system its parent started.
class DesktopClipboard : public ::testing::Test {
protected:
    void SetUp() override {
        if (session().isEmpty())
            GTEST_SKIP() << "the session half runs under a window system of ClipboardSessions";
        ASSERT_TRUE(folder.isValid());
        notifications = std::make_unique<FakeNotificationService>(
            qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("notifications"));
        ASSERT_TRUE(notifications->serving());
        // A seat without a keyboard gives no client the keyboard focus.
        if (session() == QLatin1String("mutter")) {
            ASSERT_TRUE(startRemoteDesktop());
        }
        if (session() == QLatin1String("sway")) {
            keyboard.start(tool("wtype"), {QStringLiteral("-M"), QStringLiteral("shift"),
                                           QStringLiteral("-m"), QStringLiteral("shift"),
                                           QStringLiteral("-s"), QStringLiteral("600000")});
            ASSERT_TRUE(keyboard.waitForStarted(patienceMs));
        }

        // The model as the application builds it, but for the phone's discovery; the clipboard
        // is Qt's.
        model = std::make_unique<BrowserModel>(
            std::make_unique<OriginalStore>(folder.path()),
            std::make_unique<PhoneDiscovery>(std::make_unique<FakeDiscoveryBackend>()),
            std::make_unique<FakeFileManager>(), nullptr,
            std::make_unique<DBusNotifications>(QDBusConnection::sessionBus()));
        model->clipboard()->setCodeLifetime(codeLifetime);
        model->select(phone.phone());
        model->session()->pair(phone.code);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->session()->busy(); }, patienceMs));
        ASSERT_TRUE(model->session()->paired());

        window.setTitle(QStringLiteral("Orrila clipboard"));
        window.resize(480, 320);
        window.show();
        window.requestActivate();
        if (focusRules()) {
            ASSERT_TRUE(waitForFocus(true)) << "the window never got the keyboard focus";
            // Also the first key the seat's new keyboard delivers.
            ASSERT_TRUE(takeKeyboard());
        }
    }

    void TearDown() override {
        if (other.state() != QProcess::NotRunning) {
            other.kill();
            other.waitForFinished(10'000);
        }
        if (hand.state() != QProcess::NotRunning) {
            hand.closeWriteChannel();
            hand.waitForFinished(10'000);
        }
        for (QProcess* process : {&copier, &keyboard, &hand}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(10'000);
            }
        }
        if (model)
            model->shutdown();
        model.reset();
    }

    static bool waitForFocus(bool focused) {
        return QTest::qWaitFor(
            [&] { return (QGuiApplication::focusWindow() != nullptr) == focused; }, patienceMs);
    }

    // What a user's hand does before a copy: a key pressed in the window, and true once the
    // window has it. Under a window system with a focus rule for the clipboard, the window has the
    // keyboard then, and the compositor the serial of an input of this program's.
    bool takeKeyboard() {
        if (!focusRules())
            return true;
        const int before = window.presses;
        // A key that arrives while the keyboard is still being set up, or while another program's
        // window has it, is not this window's: sent again until one arrives.
        return QTest::qWaitFor(
            [&] {
                return sendKey() && QTest::qWaitFor([&] { return window.presses > before; }, 1000);
            },
            patienceMs);
    }

    // What sway answers a command of its own (swaymsg -t `type`); null when it answers nothing.
    static QJsonDocument askSway(const QString& type) {
        const QDir runtime(qEnvironmentVariable("XDG_RUNTIME_DIR"));
        const QStringList sockets = runtime.entryList({QStringLiteral("sway-ipc.*")}, QDir::System);
        if (sockets.isEmpty())
            return {};
        const ToolRun run =
            runTool(tool("swaymsg"), {QStringLiteral("-s"), runtime.filePath(sockets.first()),
                                      QStringLiteral("-t"), type});
        return run.exitCode == 0 ? QJsonDocument::fromJson(run.output) : QJsonDocument();
    }

    // Where sway shows this program's window, in layout pixels; empty until it is shown.
    static QRect windowPlace() {
        QList<QJsonObject> nodes{askSway(QStringLiteral("get_tree")).object()};
        while (!nodes.isEmpty()) {
            const QJsonObject node = nodes.takeLast();
            if (node.value(QStringLiteral("pid")).toInteger() ==
                    QCoreApplication::applicationPid() &&
                node.value(QStringLiteral("visible")).toBool()) {
                const QJsonObject rect = node.value(QStringLiteral("rect")).toObject();
                const QJsonObject content = node.value(QStringLiteral("window_rect")).toObject();
                return {rect.value(QStringLiteral("x")).toInt() +
                            content.value(QStringLiteral("x")).toInt(),
                        rect.value(QStringLiteral("y")).toInt() +
                            content.value(QStringLiteral("y")).toInt(),
                        content.value(QStringLiteral("width")).toInt(),
                        content.value(QStringLiteral("height")).toInt()};
            }
            for (const char* key : {"nodes", "floating_nodes"})
                for (const QJsonValue& child : node.value(QLatin1String(key)).toArray())
                    nodes.append(child.toObject());
        }
        return {};
    }

    // The kinds of input device on sway's seat.
    static QStringList inputKinds() {
        QStringList kinds;
        for (const QJsonValue& input : askSway(QStringLiteral("get_inputs")).array())
            kinds.append(input.toObject().value(QStringLiteral("type")).toString());
        return kinds;
    }

    // A tap in the middle of the window, as a finger on a tablet: a pointer comes onto the seat,
    // presses there and lets go, and stays until the test ends. True once the window had the press.
    bool tap() {
        QRect place;
        if (!QTest::qWaitFor([&] { return !(place = windowPlace()).isEmpty(); }, patienceMs))
            return false;
        const int before = window.clicks;
        const QPoint middle = place.center();
        hand.start(QCoreApplication::applicationDirPath() +
                       QStringLiteral("/orrila_virtual_pointer"),
                   {QStringLiteral("1280"), QStringLiteral("800"), QStringLiteral("move"),
                    QString::number(middle.x()), QString::number(middle.y()),
                    QStringLiteral("press"), QStringLiteral("release"), QStringLiteral("hold")});
        return hand.waitForStarted(patienceMs) &&
               QTest::qWaitFor([&] { return window.clicks > before; }, patienceMs);
    }

    // A window of another program takes the focus; true once it has it.
    bool openOtherWindow() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QString::fromLatin1(sessionFlag));
        env.insert(QString::fromLatin1(otherWindowFlag), QStringLiteral("1"));
        other.setProcessEnvironment(env);
        other.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=OtherWindow.*")});
        return other.waitForStarted(patienceMs) && waitForOtherFocus();
    }
    // Until the other window has the keyboard again (another program's window may have taken it),
    // and this program's has not.
    bool waitForOtherFocus() {
        return QTest::qWaitFor(
            [&] {
                while (other.canReadLine()) {
                    const QByteArray line = other.readLine().trimmed();
                    if (line.startsWith(otherFocusLine))
                        otherFocused = line.endsWith('1');
                }
                return otherFocused && QGuiApplication::focusWindow() == nullptr;
            },
            patienceMs);
    }
    bool closeOtherWindow() {
        other.kill();
        other.waitForFinished(patienceMs);
        return waitForFocus(true);
    }

    // Another program puts `text` on the clipboard and keeps it there.
    bool copyElsewhere(const QString& text) {
        if (copier.state() != QProcess::NotRunning) {
            copier.kill();
            copier.waitForFinished(10'000);
        }
        if (!wayland()) {
            copier.start(tool("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                         QStringLiteral("clipboard"), QStringLiteral("-i")});
            if (!copier.waitForStarted(patienceMs))
                return false;
            copier.write(text.toUtf8());
            copier.closeWriteChannel();
            return QTest::qWaitFor([&] { return paste() == text; }, patienceMs);
        }
        if (ownerChanges != nullptr) {
            // GNOME: wl-copy sets the clipboard from a surface of its own once that has the
            // keyboard, which GNOME may deny a new window just after input elsewhere; wl-paste
            // would take the keyboard with a surface of its own. So the clipboard is read only
            // after its owner changed, and a wl-copy that got no keyboard is started again.
            return QTest::qWaitFor(
                [&] {
                    if (copier.state() != QProcess::NotRunning) {
                        copier.kill();
                        copier.waitForFinished(10'000);
                    }
                    qsizetype seen = ownerChanges->count;
                    const auto copied = [&] {
                        if (ownerChanges->count == seen)
                            return false;
                        seen = ownerChanges->count;
                        return paste() == text;
                    };
                    copier.start(tool("wl-copy"), {QStringLiteral("--foreground"), text});
                    return copier.waitForStarted(patienceMs) && QTest::qWaitFor(copied, 5000);
                },
                patienceMs);
        }
        // Without the data-control protocol, wl-copy needs the keyboard focus for a surface of
        // its own, which a compositor may deny a new window just after input elsewhere: it tries
        // again until the copy is made.
        return QTest::qWaitFor(
            [&] {
                if (copier.state() != QProcess::NotRunning) {
                    copier.kill();
                    copier.waitForFinished(10'000);
                }
                copier.start(tool("wl-copy"), {QStringLiteral("--foreground"), text});
                return copier.waitForStarted(patienceMs) &&
                       QTest::qWaitFor([&] { return paste() == text; }, 5000);
            },
            patienceMs);
    }

    bool sendKey() {
        if (session() == QLatin1String("mutter")) {
            // XK_Shift_L, then XK_Right.
            for (const uint keysym : {0xffe1u, 0xff53u}) {
                for (const bool down : {true, false}) {
                    const QDBusMessage reply =
                        remoteDesktop->call(QStringLiteral("NotifyKeyboardKeysym"), keysym, down);
                    if (reply.type() == QDBusMessage::ErrorMessage) {
                        qWarning()
                            << "The remote-desktop session took no key:" << reply.errorMessage();
                        return false;
                    }
                }
            }
            return true;
        }
        // A new virtual keyboard loses its first key: a harmless Shift goes first.
        return runTool(tool("wtype"),
                       {QStringLiteral("-M"), QStringLiteral("shift"), QStringLiteral("-m"),
                        QStringLiteral("shift"), QStringLiteral("-k"), QStringLiteral("Right")})
                   .exitCode == 0;
    }

    bool startRemoteDesktop() {
        QDBusInterface desktop(QStringLiteral("org.gnome.Mutter.RemoteDesktop"),
                               QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
                               QStringLiteral("org.gnome.Mutter.RemoteDesktop"));
        const QDBusReply<QDBusObjectPath> path = desktop.call(QStringLiteral("CreateSession"));
        if (!path.isValid())
            return false;
        remoteDesktop = std::make_unique<QDBusInterface>(
            QStringLiteral("org.gnome.Mutter.RemoteDesktop"), path.value().path(),
            QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"));
        if (remoteDesktop->call(QStringLiteral("Start")).type() == QDBusMessage::ErrorMessage)
            return false;
        // The session hears every change of the clipboard's owner, and opens no window for it.
        if (const QDBusMessage reply =
                remoteDesktop->call(QStringLiteral("EnableClipboard"), QVariantMap());
            reply.type() == QDBusMessage::ErrorMessage) {
            qWarning() << "The remote-desktop session has no clipboard:" << reply.errorMessage();
            return false;
        }
        ownerChanges = std::make_unique<OwnerChanges>();
        if (!QDBusConnection::sessionBus().connect(
                QStringLiteral("org.gnome.Mutter.RemoteDesktop"), path.value().path(),
                QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"),
                QStringLiteral("SelectionOwnerChanged"), ownerChanges.get(), SLOT(changed()))) {
            qWarning() << "The remote-desktop session's owner changes cannot be heard";
            return false;
        }
        return true;
    }

    // Runs a transfer with the phone to its end; the status it left.
    QString transfer(ClipboardTransfer::ClipboardAction action) {
        ClipboardTransfer* clipboard = model->clipboard();
        const QSignalSpy busy(clipboard, &ClipboardTransfer::clipboardBusyChanged);
        clipboard->transferClipboard(action);
        if (busy.isEmpty() ||
            !QTest::qWaitFor([&] { return !clipboard->clipboardBusy(); }, patienceMs))
            return QStringLiteral("(no transfer ran to its end)");
        return clipboard->clipboardStatus();
    }

    // Send, and the phone received exactly `text` as one new clipboard.
    void expectSentToPhone(const QString& text) {
        const qsizetype before = phone.clipboardReceived.size();
        EXPECT_EQ(transfer(ClipboardTransfer::ClipboardAction::send).toStdString(),
                  "Copied on phone.");
        ASSERT_EQ(phone.clipboardReceived.size(), before + 1);
        EXPECT_EQ(phone.clipboardReceived.last().toStdString(), text.toStdString());
    }

    [[nodiscard]] bool notedNotCopied(const QString& code) const {
        for (const FakeNotificationService::Note& note : notifications->notes())
            if (note.summary == notCopiedSummary && note.body.contains(code))
                return true;
        return false;
    }

    QTemporaryDir folder;
    std::unique_ptr<FakeNotificationService> notifications;
    std::unique_ptr<QDBusInterface> remoteDesktop;
    std::unique_ptr<OwnerChanges> ownerChanges;
    FakePhone phone;
    std::unique_ptr<BrowserModel> model;
    PaintedWindow window{QColor(40, 90, 160)};
    QProcess other;
    bool otherFocused = false;
    QProcess copier;
    // sway: a virtual keyboard that stays while the test runs.
    QProcess keyboard;
    // sway without a keyboard: the pointer of a tap, there until the test ends.
    QProcess hand;
};

// First, so that the later tests make their clipboard after one that went with another program's
// offers still on its way.
TEST_F(DesktopClipboard, ExpiresAtItsSourceAndNeverTakesAnotherProgramsText) {
    ClipboardTransfer* clipboard = model->clipboard();

    // A code copied in the window, which has the focus.
    const QString code = QStringLiteral("482913");
    ASSERT_TRUE(takeKeyboard());
    ASSERT_TRUE(clipboard->copyCode(code));
    EXPECT_EQ(paste().toStdString(), code.toStdString());

    // Another window takes the focus; the code's lifetime ends while it has it.
    if (focusRules()) {
        ASSERT_TRUE(openOtherWindow()) << "no other window took the focus";
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return paste().isEmpty(); }, patienceMs))
        << "the code is still pasteable after its lifetime";

    // A note's Copy while the other window is in front (the test took the focus away): the code
    // is either on the clipboard, or the program says in a note that it is not (and shows it).
    // Never the one without the other.
    if (focusRules()) {
        ASSERT_TRUE(waitForOtherFocus()) << "the other window did not get the keyboard back";
    }
    const QString noted = QStringLiteral("735104");
    emit model->sms()->watch()->codeChosen(noted, QString());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return notedNotCopied(noted) || paste() == noted; }, patienceMs));
    EXPECT_EQ(notedNotCopied(noted), paste() != noted);
    // X11 has no focus rule for the clipboard; Wayland compositors hand it to the focused client.
    EXPECT_EQ(notedNotCopied(noted), focusRules());
    EXPECT_NE(paste().toStdString(), code.toStdString()) << "the expired code came back";

    // A newer copy by another program survives the code's end. The copy comes after input, as
    // a click on a code's button would: GNOME refuses a selection change with the serial of the
    // one before.
    if (focusRules()) {
        ASSERT_TRUE(closeOtherWindow());
    }
    const QString newer = QStringLiteral("551177");
    ASSERT_TRUE(takeKeyboard());
    ASSERT_TRUE(clipboard->copyCode(newer));
    EXPECT_EQ(paste().toStdString(), newer.toStdString());
    const QString desk = QStringLiteral("Desk note 7");
    ASSERT_TRUE(copyElsewhere(desk));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !clipboard->codeLive(); }, patienceMs));
    EXPECT_EQ(paste().toStdString(), desk.toStdString());
}

// Texts another program copies and the phone sends: plain, and beyond ASCII with lines.
const QStringList texts{QStringLiteral("Desk note 7"),
                        QStringLiteral("Caf\u00e9 \u2713 \u65e5\u672c\nsecond line\t\u00bd")};

TEST_F(DesktopClipboard, SendsWhatAnotherProgramCopied) {
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        ASSERT_TRUE(copyElsewhere(text));
        ASSERT_TRUE(takeKeyboard());
        expectSentToPhone(text);
    }
}

TEST_F(DesktopClipboard, SendsWhatItCopiedItself) {
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        ASSERT_TRUE(takeKeyboard());
        ASSERT_TRUE(model->clipboard()->copyText(text));
        expectSentToPhone(text);
    }
}

TEST_F(DesktopClipboard, PutsThePhonesTextWhereOtherProgramsPasteIt) {
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        phone.clipboard = text;
        ASSERT_TRUE(takeKeyboard());
        EXPECT_EQ(transfer(ClipboardTransfer::ClipboardAction::receive).toStdString(),
                  PlatformWords::copiedHere().toStdString());
        EXPECT_EQ(paste().toStdString(), text.toStdString());
    }
}

// A seat without a keyboard gives no window the keyboard focus: the write is tried all the same,
// and what the compositor did with it decides between "Copied" and "Not copied". (A seat with no
// input device at all gave this program no input serial to change the clipboard with.)
TEST_F(DesktopClipboard, TriesEveryWriteOnASeatWithoutAKeyboard) {
    const LogCapture log;
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        phone.clipboard = text;
        const QString status = transfer(ClipboardTransfer::ClipboardAction::receive);
        const bool pasted = paste() == text;
        EXPECT_EQ(
            status.toStdString(),
            (pasted ? PlatformWords::copiedHere() : PlatformWords::copyRefused()).toStdString());
    }
    const QString code = QStringLiteral("482913");
    const bool copied = model->clipboard()->copyCode(code);
    EXPECT_EQ(copied, paste() == code);
    EXPECT_FALSE(log.has("orrila.platform", QtDebugMsg, {QStringLiteral("not tried")}));
    EXPECT_TRUE(log.has("orrila.platform", QtDebugMsg, {QStringLiteral("Clipboard write: taken")}));
}

// A seat with a pointer but no keyboard (a tablet, a convertible with its keyboard folded away):
// the user taps the window before a copy, and with that input the compositor takes the change.
TEST_F(DesktopClipboard, CopiesAfterATapOnASeatWithoutAKeyboard) {
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        phone.clipboard = text;
        ASSERT_TRUE(tap()) << "the tap never reached the window";
        EXPECT_EQ(transfer(ClipboardTransfer::ClipboardAction::receive).toStdString(),
                  PlatformWords::copiedHere().toStdString());
        EXPECT_EQ(paste().toStdString(), text.toStdString());
        hand.closeWriteChannel();
        ASSERT_TRUE(hand.waitForFinished(patienceMs));
    }
    // A code that outlives the paste, which a loaded machine may make slow.
    model->clipboard()->setCodeLifetime(std::chrono::milliseconds(patienceMs));
    const QString code = QStringLiteral("482913");
    ASSERT_TRUE(tap());
    EXPECT_TRUE(model->clipboard()->copyCode(code));
    EXPECT_EQ(paste().toStdString(), code.toStdString());
    // No keyboard came onto the seat at any time: the pointer is all it has.
    EXPECT_FALSE(inputKinds().contains(QStringLiteral("keyboard")))
        << inputKinds().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(inputKinds().contains(QStringLiteral("pointer")));
}

// Another program's window, which takes the focus while it is open.
TEST(OtherWindow, StaysOpenUntilKilled) {
    if (!qEnvironmentVariableIsSet(otherWindowFlag))
        GTEST_SKIP() << "the other window of DesktopClipboard";
    PaintedWindow window(QColor(200, 120, 40));
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, [](QWindow* focused) {
        std::printf("%s%d\n", otherFocusLine.constData(), focused != nullptr ? 1 : 0);
        std::fflush(stdout);
    });
    window.setTitle(QStringLiteral("Other program"));
    window.resize(640, 480);
    window.show();
    window.requestActivate();
    QTest::qWait(600'000);
}

// From ctest: a window system, a private session bus, and the session half run in them.
class ClipboardSessions : public ::testing::Test {
protected:
    void SetUp() override {
        if (!session().isEmpty() || qEnvironmentVariableIsSet(otherWindowFlag))
            GTEST_SKIP() << "already inside a session";
        ASSERT_TRUE(runtime.isValid());
        for (const char* name : {"dbus-daemon", "wl-paste", "wl-copy", "xclip"})
            ASSERT_FALSE(tool(name).isEmpty()) << name << " is not installed (scripts/packages.sh)";
        const QString busAddress =
            QStringLiteral("unix:path=") + runtime.filePath(QStringLiteral("bus"));
        bus.start(tool("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                        QStringLiteral("--address=") + busAddress});
        ASSERT_TRUE(bus.waitForStarted(patienceMs));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QFileInfo::exists(runtime.filePath(QStringLiteral("bus"))); },
            patienceMs));
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    }

    void TearDown() override {
        for (QProcess* process : {&server, &bus}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(10'000)) {
                process->kill();
                process->waitForFinished(10'000);
            }
        }
    }

    // Waits for the compositor's socket in the runtime folder; its name, or empty.
    QString waitForSocket(const QString& folder) {
        QString name;
        (void)QTest::qWaitFor(
            [&] {
                for (const QFileInfo& entry : QDir(folder).entryInfoList(
                         {QStringLiteral("wayland-*"), QStringLiteral("orrila-*")}, QDir::System)) {
                    if (!entry.fileName().endsWith(QLatin1String(".lock")))
                        name = entry.fileName();
                }
                return !name.isEmpty() || server.state() == QProcess::NotRunning;
            },
            patienceMs);
        return name;
    }

    // Runs the session half with the environment made so far, and checks that it passed.
    void
    runSession(const QString& name,
               const QString& tests = QStringLiteral(
                   "DesktopClipboard.*:-DesktopClipboard.TriesEveryWriteOnASeatWithoutAKeyboard:"
                   "DesktopClipboard.CopiesAfterATapOnASeatWithoutAKeyboard")) {
        QProcess child;
        env.insert(QString::fromLatin1(sessionFlag), name);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=") + tests});
        ASSERT_TRUE(child.waitForStarted(patienceMs));
        const bool finished =
            QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 300'000);
        const QString output = QString::fromLocal8Bit(child.readAll());
        if (!finished) {
            child.kill();
            child.waitForFinished(10'000);
        }
        const QString log = QString::fromLocal8Bit(server.readAll());
        ASSERT_TRUE(finished) << output.toStdString() << log.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString() << log.toStdString();
        // Every test of the session half ran there, none skipped.
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ]")) &&
                    !output.contains(QStringLiteral("[  PASSED  ] 0 tests")) &&
                    !output.contains(QStringLiteral("[  SKIPPED ]")))
            << output.toStdString();
    }

    void useWayland(const QString& folder, const QString& socket) {
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        // No window decorations drawn by Qt: nothing of the test depends on them.
        env.insert(QStringLiteral("QT_WAYLAND_DISABLE_WINDOWDECORATION"), QStringLiteral("1"));
    }

    // A headless sway whose seat has no input device: the session half makes a virtual keyboard
    // or pointer where it needs one.
    void startSway() {
        for (const char* name : {"sway", "swaymsg", "wtype"})
            ASSERT_FALSE(tool(name).isEmpty()) << name << " is not installed (scripts/packages.sh)";
        // sway refuses to run as root: as root, it runs as "nobody" in a folder of that user's.
        const QString folder = runtime.filePath(QStringLiteral("sway"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString config = runtime.filePath(QStringLiteral("sway.conf"));
        {
            QFile file(config);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("output * resolution 1280x800\n");
        }
        QStringList command{tool("sway"), QStringLiteral("--config"), config};
        if (geteuid() == 0) {
            constexpr uid_t nobody = 65534;
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), nobody, nobody), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0711), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(config).constData(), 0644), 0);
            command = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                  QStringLiteral("--clear-groups"), QStringLiteral("--")} +
                      command;
            command.prepend(tool("setpriv"));
        }
        QProcessEnvironment swayEnv;
        swayEnv.insert(QStringLiteral("PATH"), env.value(QStringLiteral("PATH")));
        swayEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
        swayEnv.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        swayEnv.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        swayEnv.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        server.setProcessEnvironment(swayEnv);
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start(command.takeFirst(), command);
        ASSERT_TRUE(server.waitForStarted(patienceMs));
        const QString socket = waitForSocket(folder);
        ASSERT_FALSE(socket.isEmpty()) << "sway did not start: " << server.readAll().toStdString();
        useWayland(folder, socket);
    }

    QTemporaryDir runtime;
    QProcess bus;
    QProcess server;
    QProcessEnvironment env;
};

TEST_F(ClipboardSessions, UnderX11) {
    ASSERT_FALSE(tool("Xvfb").isEmpty()) << "Xvfb is not installed (scripts/packages.sh)";
    // Only this network namespace's abstract socket: a server of another namespace may take the
    // same display number, and with it the socket in /tmp.
    server.start(tool("Xvfb"),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp"), QStringLiteral("-nolisten"), QStringLiteral("unix")});
    ASSERT_TRUE(server.waitForStarted(patienceMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.canReadLine(); }, patienceMs));
    env.insert(QStringLiteral("DISPLAY"),
               QStringLiteral(":") + QString::fromLatin1(server.readLine()).trimmed());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    runSession(QStringLiteral("x11"));
}

TEST_F(ClipboardSessions, UnderSway) {
    ASSERT_NO_FATAL_FAILURE(startSway());
    runSession(QStringLiteral("sway"));
}

// A seat without a keyboard (a tablet, a convertible with its keyboard folded away): no client
// has the keyboard focus, and sway still takes a client's clipboard change.
TEST_F(ClipboardSessions, UnderSwayWithoutAKeyboard) {
    ASSERT_NO_FATAL_FAILURE(startSway());
    runSession(keyboardless,
               QStringLiteral("DesktopClipboard.SendsWhatAnotherProgramCopied:"
                              "DesktopClipboard.TriesEveryWriteOnASeatWithoutAKeyboard"));
}

// The same seat with a pointer that taps: a program of its own, so that no input of the
// session above came before.
TEST_F(ClipboardSessions, UnderSwayWithAPointerButNoKeyboard) {
    ASSERT_NO_FATAL_FAILURE(startSway());
    runSession(keyboardless,
               QStringLiteral("DesktopClipboard.CopiesAfterATapOnASeatWithoutAKeyboard"));
}

TEST_F(ClipboardSessions, UnderMutter) {
    ASSERT_FALSE(tool("mutter").isEmpty()) << "mutter is not installed (scripts/packages.sh)";
    const QString folder = runtime.filePath(QStringLiteral("mutter"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment mutterEnv = env;
    mutterEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
    server.setProcessEnvironment(mutterEnv);
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(tool("mutter"),
                 {QStringLiteral("--headless"), QStringLiteral("--wayland"),
                  QStringLiteral("--no-x11"), QStringLiteral("--wayland-display=orrila-mutter"),
                  QStringLiteral("--virtual-monitor"), QStringLiteral("1280x800")});
    ASSERT_TRUE(server.waitForStarted(patienceMs));
    const QString socket = waitForSocket(folder);
    ASSERT_FALSE(socket.isEmpty()) << "mutter did not start: " << server.readAll().toStdString();
    useWayland(folder, socket);
    runSession(QStringLiteral("mutter"));
}

TEST_F(ClipboardSessions, UnderKWinIfItStarts) {
    if (tool("kwin_wayland").isEmpty())
        GTEST_SKIP() << "kwin_wayland is not installed (Debian kwin-wayland)";
    const QString folder = runtime.filePath(QStringLiteral("kwin"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Debian's kwin_wayland carries a file capability (for its scheduling) that a container may
    // not grant, and then it does not even start; a copy carries none and needs none here.
    const QString kwin = runtime.filePath(QStringLiteral("kwin_wayland"));
    ASSERT_TRUE(QFile::copy(tool("kwin_wayland"), kwin));
    QProcessEnvironment kwinEnv = env;
    kwinEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
    kwinEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    server.setProcessEnvironment(kwinEnv);
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(kwin, {QStringLiteral("--virtual"), QStringLiteral("--no-lockscreen"),
                        QStringLiteral("--socket"), QStringLiteral("orrila-kwin")});
    ASSERT_TRUE(server.waitForStarted(patienceMs));
    const QString socket = waitForSocket(folder);
    if (socket.isEmpty())
        GTEST_SKIP() << "kwin_wayland did not start here: " << server.readAll().toStdString();
    useWayland(folder, socket);
    // The session acts in its window before a copy, as a compositor takes a clipboard change
    // only after input there; KWin's own fake input is not the virtual keyboard wtype speaks.
    QProcess keyboard;
    keyboard.setProcessEnvironment(env);
    keyboard.setProcessChannelMode(QProcess::MergedChannels);
    keyboard.start(tool("wtype"), {QStringLiteral("-M"), QStringLiteral("shift"),
                                   QStringLiteral("-m"), QStringLiteral("shift")});
    ASSERT_TRUE(keyboard.waitForFinished(patienceMs));
    if (keyboard.exitCode() != 0)
        GTEST_SKIP() << "no virtual keyboard under KWin here: " << keyboard.readAll().toStdString();
    runSession(QStringLiteral("kwin"));
}

#include "compositor_clipboard_test.moc"
