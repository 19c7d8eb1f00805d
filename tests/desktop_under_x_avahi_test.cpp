// The program on a desktop made of real parts: its own Xvfb, the simulated phone advertised through
// the namespace's Avahi daemon, a private session bus with a notification service on it, a pcmanfm
// window as the drop target and the X clipboard read and written with xclip. Input comes through
// the X server (xdotool's XTest) at a human pace: presses held for a moment, small moves with
// pauses.
//
// Run from ctest, the test starts Xvfb and the session bus and runs the desktop half of this
// program on them as a child process; that half builds the window exactly as the application does
// (the default model: Downloads/Orrila, Avahi discovery, D-Bus file manager, Qt's clipboard).

#include "model/BrowserModel.h"
#include "model/SmsWatch.h"
#include "support/FakeNotificationService.h"
#include "support/SimulatedPhone.h"
#include "ui/DragView.h"
#include "ui/MainWindow.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

const char* childFlag = "ORRILA_DESKTOP_CHILD";
constexpr int patienceMs = 60'000;
const QString pairingCode = QStringLiteral("123456");
const QString smsCode = QStringLiteral("482913");
const QString watchedCode = QStringLiteral("735104");
const QString secretHint = QStringLiteral("x-kde-passwordManagerHint");
const QString phoneText = QStringLiteral("Phone note 42");
const QString desktopText = QStringLiteral("Desk note 7");
// Every reply of the phone waits this long, so an original is still on its way while the button
// is held during the second drag.
const QString replyDelayMs = QStringLiteral("1200");

QString tool(const char* name) {
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// Runs a desktop tool without blocking the event loop: the window must keep answering the X
// server (a clipboard read waits for this very process to hand the text over).
struct ToolRun {
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

ToolRun runTool(const QString& program, const QStringList& arguments, const QByteArray& input = {},
                int timeoutMs = patienceMs) {
    QProcess process;
    process.start(program, arguments);
    ToolRun run;
    if (!process.waitForStarted(timeoutMs))
        return run;
    if (!input.isNull()) {
        process.write(input);
        process.closeWriteChannel();
    }
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = process.readAllStandardOutput();
    run.errors = process.readAllStandardError();
    return run;
}

// xdotool commands chained into one run: moves in small steps with pauses between 0.1 and 0.25 s,
// as a hand moves a mouse.
class Gesture {
public:
    Gesture& moveTo(QPoint to, int steps = 1) {
        for (int i = 1; i <= steps; ++i) {
            const QPoint at = m_at + (to - m_at) * i / steps;
            m_arguments << QStringLiteral("mousemove") << QString::number(at.x())
                        << QString::number(at.y());
            pause();
        }
        m_at = to;
        return *this;
    }
    Gesture& press() {
        m_arguments << QStringLiteral("mousedown") << QStringLiteral("1");
        pause();
        return *this;
    }
    Gesture& release() {
        m_arguments << QStringLiteral("mouseup") << QStringLiteral("1");
        pause();
        return *this;
    }
    Gesture& wait(double seconds) {
        m_arguments << QStringLiteral("sleep") << QString::number(seconds);
        return *this;
    }
    // Takes every argument after it as text, so it ends the gesture.
    Gesture& type(const QString& text) {
        m_arguments << QStringLiteral("type") << QStringLiteral("--delay") << QStringLiteral("140")
                    << text;
        return *this;
    }
    [[nodiscard]] const QStringList& arguments() const { return m_arguments; }

private:
    void pause() {
        m_arguments << QStringLiteral("sleep")
                    << QString::number(0.1 + 0.15 * QRandomGenerator::global()->generateDouble(),
                                       'f', 2);
    }
    QStringList m_arguments;
    QPoint m_at;
};

QImage noisyPicture(int width, int height, QColor colour, quint32 seed) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    QRandomGenerator rng(seed);
    for (int i = 0; i < 300; ++i)
        painter.fillRect(int(rng.bounded(width)), int(rng.bounded(height)), 10, 10,
                         QColor::fromRgb(rng.generate()));
    return image;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QQuickItem* findItem(QQuickItem* root, const std::function<bool(QQuickItem*)>& match) {
    if (root == nullptr)
        return nullptr;
    if (root->isVisible() && match(root))
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findItem(child, match))
            return found;
    return nullptr;
}

} // namespace

class DesktopUnderX : public ::testing::Test {
protected:
    void SetUp() override {
        if (!qEnvironmentVariableIsSet(childFlag))
            GTEST_SKIP() << "the desktop half runs under DesktopXvfb's own X server";
        ASSERT_TRUE(media.isValid() && dropFolder.isValid());
        makeMedia();

        sms = QJsonArray{QJsonObject{
            {QStringLiteral("id"), 1},
            {QStringLiteral("sender"), QStringLiteral("Bank")},
            {QStringLiteral("body"), QStringLiteral("Your sign-in code is %1.").arg(smsCode)},
            {QStringLiteral("date"), QDateTime::currentMSecsSinceEpoch() - 60'000}}};
        const QString smsFile = media.filePath(QStringLiteral("sms.json"));
        ASSERT_TRUE(writeSms());

        notifications = std::make_unique<FakeNotificationService>(
            qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("notifications"));
        ASSERT_TRUE(notifications->serving());

        phone = std::make_unique<SimulatedPhone>(
            QStringList{QStringLiteral("--media"), media.filePath(QStringLiteral("phone")),
                        QStringLiteral("--code"), pairingCode, QStringLiteral("--sms"), smsFile,
                        QStringLiteral("--clipboard"), phoneText, QStringLiteral("--delay-ms"),
                        replyDelayMs, QStringLiteral("--name"), QStringLiteral("Desk Test Phone")});
        ASSERT_TRUE(phone->start(patienceMs)) << phone->diagnostics().toStdString();
        ASSERT_TRUE(phone->waitAdvertised(patienceMs)) << phone->diagnostics().toStdString();

        openFileManager();
        openProgram();
    }

    void TearDown() override {
        if (engine) {
            model->shutdown();
            engine.reset();
            model.reset();
        }
        for (QProcess* process : {&fileManager, &clipboardHolder}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(10'000))
                    process->kill();
            }
        }
        if (phone)
            phone->stop();
        notifications.reset();
    }

    // The phone's messages, as it reads them for its next newest page.
    bool writeSms() {
        QSaveFile file(media.filePath(QStringLiteral("sms.json")));
        return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(sms).toJson()) > 0 &&
               file.commit();
    }

    // Three photos added a minute apart, newest first on the phone.
    void makeMedia() {
        QDir(media.path()).mkpath(QStringLiteral("phone"));
        const QDateTime start = QDateTime::fromSecsSinceEpoch(1714550400);
        const QList<std::pair<QString, QColor>> pictures{{QStringLiteral("Harbour.jpg"), Qt::blue},
                                                         {QStringLiteral("Beach.jpg"), Qt::yellow},
                                                         {QStringLiteral("Hills.jpg"), Qt::green}};
        int minute = 0;
        for (const auto& [name, colour] : pictures) {
            const QString path = media.filePath(QStringLiteral("phone/") + name);
            ASSERT_TRUE(noisyPicture(640, 480, colour, quint32(minute + 1)).save(path, "JPEG"));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(
                file.setFileTime(start.addSecs(60 * minute++), QFileDevice::FileModificationTime));
        }
    }

    // pcmanfm showing the drop folder, on the left half of the screen.
    void openFileManager() {
        fileManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        fileManager.start(tool("pcmanfm"), {QStringLiteral("--no-desktop"), dropFolder.path()});
        ASSERT_TRUE(fileManager.waitForStarted(patienceMs));
        const ToolRun found =
            runTool(tool("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"),
                                      QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
                                      QStringLiteral("pcmanfm")});
        ASSERT_EQ(found.exitCode, 0) << found.errors.toStdString();
        const QString window = QString::fromLatin1(found.output).split(u'\n').value(0).trimmed();
        ASSERT_FALSE(window.isEmpty());
        const ToolRun placed =
            runTool(tool("xdotool"), {QStringLiteral("windowmove"), window, QStringLiteral("0"),
                                      QStringLiteral("0"), QStringLiteral("windowsize"), window,
                                      QStringLiteral("600"), QStringLiteral("700")});
        ASSERT_EQ(placed.exitCode, 0) << placed.errors.toStdString();
        // Lower right of its folder view: empty space whatever icons it shows.
        dropPoint = QPoint(470, 560);
    }

    // The application's own window and model, to the right of the file manager.
    void openProgram() {
        model = std::make_unique<BrowserModel>();
        engine = std::make_unique<QQmlApplicationEngine>();
        window = loadMainWindow(*engine, *model);
        ASSERT_NE(window, nullptr);
        window->setPosition(640, 0);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    QQuickItem* item(const QString& name) const {
        return findItem(window->contentItem(),
                        [&](QQuickItem* candidate) { return candidate->objectName() == name; });
    }
    DragView* tile(const QString& name) const {
        return qobject_cast<DragView*>(findItem(window->contentItem(), [&](QQuickItem* candidate) {
            auto* view = qobject_cast<DragView*>(candidate);
            return view && view->media() && view->media()->name == name;
        }));
    }
    QPoint centreOf(QQuickItem* target) const {
        return window->mapToGlobal(
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }

    // Runs the gesture while the event loop (and any drag session's nested loop) goes on.
    bool perform(const Gesture& gesture) {
        return runTool(tool("xdotool"), gesture.arguments()).exitCode == 0;
    }
    bool clickOn(QQuickItem* target) {
        if (target == nullptr)
            return false;
        // Placed where the user sees it: an item just made waits for its layouts until the frame.
        QList<QQuickItem*> layouts;
        for (QQuickItem* at = target; at != nullptr; at = at->parentItem())
            layouts.prepend(at);
        for (QQuickItem* at : std::as_const(layouts))
            at->ensurePolished();
        Gesture gesture;
        gesture.moveTo(centreOf(target)).press().release();
        return perform(gesture);
    }
    // Presses on the tile, moves past the drag distance, holds for `holdSeconds`, then carries it
    // over the file manager's folder and lets go there.
    bool dragToFileManager(DragView* view, double holdSeconds) {
        if (view == nullptr)
            return false;
        const QPoint from = centreOf(view);
        Gesture gesture;
        gesture.moveTo(from).press().moveTo(from + QPoint(-4, 2)).moveTo(from + QPoint(-12, 4));
        gesture.moveTo(from + QPoint(-24, 6)).wait(holdSeconds);
        gesture.moveTo(dropPoint + QPoint(-30, -20), 6).moveTo(dropPoint + QPoint(-4, 0), 2);
        // Rest over the folder a moment, as a hand does, while the file manager looks at what is
        // offered; then let go.
        for (int i = 0; i < 8; ++i)
            gesture.moveTo(dropPoint + QPoint(i % 2 == 0 ? 2 : -2, i % 3));
        gesture.moveTo(dropPoint).release();
        return perform(gesture);
    }

    QString clipboardText() const {
        const ToolRun read =
            runTool(tool("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                    QStringLiteral("clipboard")});
        return read.exitCode == 0 ? QString::fromUtf8(read.output)
                                  : QStringLiteral("<xclip failed: %1>")
                                        .arg(QString::fromLocal8Bit(read.errors).trimmed());
    }

    bool droppedIntact(const QString& name) const {
        const QByteArray expected = fileBytes(media.filePath(QStringLiteral("phone/") + name));
        return QTest::qWaitFor([&] { return fileBytes(dropFolder.filePath(name)) == expected; },
                               patienceMs);
    }

    QStringList clipboardTargets() const {
        const ToolRun read = runTool(
            tool("xclip"), {QStringLiteral("-o"), QStringLiteral("-t"), QStringLiteral("TARGETS"),
                            QStringLiteral("-selection"), QStringLiteral("clipboard")});
        return QString::fromUtf8(read.output).split(u'\n', Qt::SkipEmptyParts);
    }
    // Nobody offers anything on the clipboard.
    bool clipboardEmpty() const {
        return runTool(tool("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                       QStringLiteral("clipboard")})
                   .exitCode != 0;
    }

    QTemporaryDir media;
    QJsonArray sms;
    std::unique_ptr<FakeNotificationService> notifications;
    QTemporaryDir dropFolder;
    QPoint dropPoint;
    std::unique_ptr<SimulatedPhone> phone;
    QProcess fileManager;
    QProcess clipboardHolder;
    std::unique_ptr<BrowserModel> model;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
};

TEST_F(DesktopUnderX, PairsDragsIntoTheFileManagerAndMovesClipboardText) {
    // Pair by typing the code the phone shows.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return item(QStringLiteral("codeField")) != nullptr; }, patienceMs))
        << "the phone was not found";
    {
        Gesture gesture;
        gesture.moveTo(centreOf(item(QStringLiteral("codeField")))).press().release();
        gesture.type(pairingCode);
        ASSERT_TRUE(perform(gesture));
    }
    ASSERT_TRUE(clickOn(item(QStringLiteral("connectButton"))));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model->session()->paired() && model->media()->items().size() == 3; },
        patienceMs))
        << "message: " << model->session()->message().toStdString() << ", code field: "
        << (item(QStringLiteral("codeField"))
                ? item(QStringLiteral("codeField"))->property("text").toString().toStdString()
                : std::string("gone"))
        << ", items: " << model->media()->items().size()
        << ", paired: " << model->session()->paired() << ", busy: " << model->session()->busy()
        << "\n"
        << phone->diagnostics().toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return tile(QStringLiteral("Harbour.jpg")) && tile(QStringLiteral("Beach.jpg")) &&
                   !tile(QStringLiteral("Harbour.jpg"))->preview().isNull();
        },
        patienceMs));

    // A press saves the original; then it is dragged into the file manager's folder.
    DragView* harbour = tile(QStringLiteral("Harbour.jpg"));
    const qint64 harbourId = harbour->media()->id;
    ASSERT_TRUE(clickOn(harbour));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return model->originals()->isSaved(harbourId); }, patienceMs));
    ASSERT_TRUE(dragToFileManager(harbour, 0.2));
    EXPECT_TRUE(droppedIntact(QStringLiteral("Harbour.jpg")));

    // One not saved yet: the button stays down while it downloads, then the drag goes on.
    DragView* beach = tile(QStringLiteral("Beach.jpg"));
    const qint64 beachId = beach->media()->id;
    ASSERT_FALSE(model->originals()->isSaved(beachId));
    QStringList hints;
    QObject::connect(model->drag(), &DragHints::dragMessageChanged, model.get(),
                     [&] { hints.append(model->drag()->dragMessage()); });
    ASSERT_TRUE(dragToFileManager(beach, 4.0));
    EXPECT_TRUE(droppedIntact(QStringLiteral("Beach.jpg")));
    EXPECT_TRUE(hints.contains(QStringLiteral("Downloading original. Keep holding to drag.")))
        << hints.join(u'|').toStdString();

    // The program's first clipboard write, after the drags: a one-time code.
    ASSERT_TRUE(clickOn(item(QStringLiteral("sectionPicker.SMS"))));
    const QString codeButton = QStringLiteral("code.") + smsCode;
    ASSERT_TRUE(QTest::qWaitFor([&] { return item(codeButton) != nullptr; }, patienceMs))
        << model->sms()->smsError().toStdString();
    ASSERT_TRUE(clickOn(item(codeButton)));
    EXPECT_EQ(clipboardText().toStdString(), smsCode.toStdString());
    // Offered to clipboard managers as a secret.
    EXPECT_TRUE(clipboardTargets().contains(secretHint))
        << clipboardTargets().join(u' ').toStdString();
    EXPECT_TRUE(item(codeButton)->property("marked").toBool());
    EXPECT_EQ(item(QStringLiteral("copyRefused")), nullptr) << "the failure text is shown";

    const auto clipboardSettled = [&] {
        return QTest::qWaitFor(
            [&] {
                return !model->clipboard()->clipboardBusy() &&
                       !model->clipboard()->clipboardStatus().isEmpty();
            },
            patienceMs);
    };

    // The phone's clipboard onto the desktop's.
    ASSERT_TRUE(clickOn(item(QStringLiteral("sectionPicker.Clipboard"))));
    ASSERT_TRUE(clickOn(item(QStringLiteral("getClipboardButton"))));
    ASSERT_TRUE(clipboardSettled());
    EXPECT_EQ(model->clipboard()->clipboardStatus().toStdString(), "Copied on this computer.");
    EXPECT_EQ(clipboardText().toStdString(), phoneText.toStdString());

    // Text another application put on the clipboard goes to the phone, and comes back from it.
    clipboardHolder.start(tool("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                          QStringLiteral("clipboard"), QStringLiteral("-i")});
    ASSERT_TRUE(clipboardHolder.waitForStarted(patienceMs));
    clipboardHolder.write(desktopText.toUtf8());
    clipboardHolder.closeWriteChannel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboardText() == desktopText; }, patienceMs));
    ASSERT_TRUE(clickOn(item(QStringLiteral("sendClipboardButton"))));
    ASSERT_TRUE(clipboardSettled());
    EXPECT_EQ(model->clipboard()->clipboardStatus().toStdString(), "Copied on phone.");
    ASSERT_TRUE(clickOn(item(QStringLiteral("getClipboardButton"))));
    ASSERT_TRUE(clipboardSettled());
    EXPECT_EQ(model->clipboard()->clipboardStatus().toStdString(), "Copied on this computer.");
    EXPECT_EQ(clipboardText().toStdString(), desktopText.toStdString());
    // Plain text carries no hint.
    EXPECT_FALSE(clipboardTargets().contains(secretHint));

    // The watch for codes, switched on in the SMS tab: a message that arrives raises a note, and
    // its button puts the code on the clipboard for a while.
    model->sms()->watch()->setInterval(std::chrono::seconds(1));
    model->clipboard()->setCodeLifetime(std::chrono::seconds(8));
    ASSERT_TRUE(clickOn(item(QStringLiteral("sectionPicker.SMS"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item(codeButton) != nullptr; }, patienceMs));
    ASSERT_TRUE(clickOn(item(QStringLiteral("smsWatch"))));
    ASSERT_TRUE(model->sms()->watching());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return item(QStringLiteral("footerText"))
                ->property("text")
                .toString()
                .contains(QStringLiteral("Watching for codes"));
        },
        patienceMs));
    // The first page the watch gets is what the phone had: no note for it.
    SmsWatch* watch = model->sms()->watch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch->requestRunning(); }, patienceMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watch->requestRunning(); }, patienceMs));
    EXPECT_TRUE(notifications->notes().isEmpty());

    sms.prepend(QJsonObject{
        {QStringLiteral("id"), 2},
        {QStringLiteral("sender"), QStringLiteral("Shop")},
        {QStringLiteral("body"), QStringLiteral("Your login code: %1").arg(watchedCode)},
        {QStringLiteral("date"), QDateTime::currentMSecsSinceEpoch()}});
    ASSERT_TRUE(writeSms());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notifications->notes().isEmpty(); }, patienceMs));
    const FakeNotificationService::Note note = notifications->notes().first();
    EXPECT_EQ(note.summary.toStdString(), "Shop");
    EXPECT_EQ(note.actions, (QStringList{QStringLiteral("copy-code-") + watchedCode,
                                         QStringLiteral("Copy ") + watchedCode}));
    // The open tab lists it too.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return item(QStringLiteral("smsRow.2")) != nullptr; }, patienceMs));

    notifications->invoke(note.id, QStringLiteral("copy-code-") + watchedCode);
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboardText() == watchedCode; }, patienceMs))
        << clipboardText().toStdString();
    EXPECT_TRUE(clipboardTargets().contains(secretHint));
    EXPECT_TRUE(QTest::qWaitFor([&] { return clipboardEmpty(); }, patienceMs))
        << clipboardText().toStdString();
    EXPECT_EQ(notifications->notes().size(), 1);
}

// From ctest: a private Xvfb and session bus, and the desktop half of this program run on them.
TEST(DesktopXvfb, RunsTheProgramOnItsOwnDesktop) {
    if (qEnvironmentVariableIsSet(childFlag))
        GTEST_SKIP() << "already the desktop half";
    if (qEnvironmentVariableIsEmpty("ORRILA_AVAHI"))
        GTEST_SKIP() << "needs an Avahi daemon in a private network namespace: run ./test";
    for (const char* name : {"Xvfb", "pcmanfm", "xclip", "xdotool", "dbus-daemon"})
        ASSERT_FALSE(tool(name).isEmpty()) << name << " is not installed (scripts/packages.sh)";
    ASSERT_TRUE(QFileInfo(SimulatedPhone::program()).isExecutable())
        << "the phone simulator is not built";

    QProcess server;
    // Only the network namespace's own abstract socket (see PrivateXServer).
    server.start(tool("Xvfb"),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp"), QStringLiteral("-nolisten"), QStringLiteral("unix"),
                  QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1600x900x24")});
    ASSERT_TRUE(server.waitForStarted(30'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.canReadLine(); }, 30'000))
        << server.readAllStandardError().toStdString();
    const QString display = QStringLiteral(":") + QString::fromLatin1(server.readLine()).trimmed();

    QTemporaryDir busFolder;
    ASSERT_TRUE(busFolder.isValid());
    const QString busAddress =
        QStringLiteral("unix:path=") + busFolder.filePath(QStringLiteral("bus"));
    QProcess bus;
    bus.start(tool("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                    QStringLiteral("--address=") + busAddress});
    ASSERT_TRUE(bus.waitForStarted(30'000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QFileInfo::exists(busFolder.filePath(QStringLiteral("bus"))); }, 30'000));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QString::fromLatin1(childFlag), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=DesktopUnderX.*")});
    ASSERT_TRUE(child.waitForStarted(30'000));
    const bool finished =
        QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 400'000);
    const QString output = QString::fromLocal8Bit(child.readAll());
    if (!finished) {
        child.kill();
        child.waitForFinished(10'000);
    }
    bus.terminate();
    bus.waitForFinished(10'000);
    server.terminate();
    server.waitForFinished(10'000);
    ASSERT_TRUE(finished) << output.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}
