// A real drag out of the grid under X: an Xvfb server of the test's own, the grid and a second
// window with a drop area, and pointer input made by the X server itself (XTest), so the drag runs
// through Qt's X11 drag and drop exactly as with a hand on the mouse.
//
// Run from ctest (offscreen), the test starts Xvfb and runs its X half in a child process on that
// display; run under an X display with QT_QPA_PLATFORM=xcb, the X half runs directly.

#include "model/BrowserModel.h"
#include "platform/FileManager.h"
#include "platform/SystemClipboard.h"
#include "protocol/DiscoveryBackend.h"
#include "protocol/PhoneDiscovery.h"
#include "store/OriginalStore.h"
#include "support/PrivateXServer.h"
#include "support/SeamFakes.h"
#include "support/TestPhoneServer.h"
#include "ui/DragView.h"
#include "ui/MainWindow.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

// Handed to runXHalf() at the end together with the screen geometry and the test filter.
const char* childFlag = "ORRILA_DRAG_OUT_CHILD";

// The second argument has to agree with the "size" that answer() lists for the item: 3001 for item
// 1, 3002 for item 2. Change both together.
QByteArray original(qint64 id) {
    return TestResponse::patternBytes(id * 7, 3000 + id);
}

// Two photos; originals of item 2 can be held back to make the drag wait for them.
class Phone2 {
public:
    // The handler captures this, so a Phone2 has to stay where it was built. It answers at once,
    // except for a request it parks in `held`, which stays open until releaseHeld().
    Phone2() {
        server.setDeferredHandler([this](const TestRequest& request, TestResponder responder) {
            const QString path = QString::fromUtf8(request.path);
            // Only item 2 can be held. Item 1's original is answered even while holdOriginal is
            // set, which the selection test relies on.
            if (path == QStringLiteral("/v1/media/2/original") && holdOriginal) {
                held.append(responder);
                return;
            }
            responder.send(answer(path));
        });
    }
    // The order of the checks matters: "/v1/media/2/original" also starts with "/v1/media", so the
    // list has to come after the suffix checks or it would be sent in place of the original.
    // Pairing succeeds whatever code is sent, because the request body is not looked at.
    TestResponse answer(const QString& path) const {
        if (path.startsWith(QStringLiteral("/v1/pair")))
            return TestResponse{200, R"({"token":"t"})"};
        if (path.endsWith(QStringLiteral("/thumbnail"))) {
            QImage image(64, 64, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            return TestResponse{200, png, {{"Content-Type", "image/png"}}};
        }
        // Section 3 is the id: "/v1/media/2/original" splits at the slashes into "", "v1",
        // "media", "2" and "original".
        if (path.endsWith(QStringLiteral("/original")))
            return TestResponse{200, original(path.section(u'/', 3, 3).toLongLong())};
        // The whole library is one page, so "more" is false. "added" is 99 for item 1 and 98 for
        // item 2, which makes item 1 the newer one; the tests take items().at(0) to be item 1.
        if (path.startsWith(QStringLiteral("/v1/media"))) {
            QJsonArray items;
            for (qint64 id : {1, 2})
                items.append(
                    QJsonObject{{QStringLiteral("id"), id},
                                {QStringLiteral("name"), QStringLiteral("IMG_%1.jpg").arg(id)},
                                {QStringLiteral("mime"), QStringLiteral("image/jpeg")},
                                {QStringLiteral("size"), 3000 + id},
                                {QStringLiteral("added"), 100 - id},
                                {QStringLiteral("duration"), 0}});
            return TestResponse{
                200, QJsonDocument(QJsonObject{{QStringLiteral("items"), items},
                                               {QStringLiteral("more"), false},
                                               {QStringLiteral("mode"), QStringLiteral("fast")}})
                         .toJson(QJsonDocument::Compact)};
        }
        return TestResponse{404, R"({"error":"Not found."})"};
    }
    // The flag is cleared first, so a request that comes in from now on is answered directly and
    // not parked again.
    void releaseHeld() {
        holdOriginal = false;
        for (const TestResponder& responder : std::as_const(held))
            responder.send(answer(QStringLiteral("/v1/media/2/original")));
        held.clear();
    }

    TestPhoneServer server;
    bool holdOriginal = false;
    QList<TestResponder> held;
};

// Pointer input through the X server: XTest events on a connection of our own.
class XPointer {
public:
    // A null display name makes xcb use DISPLAY. xcb_connect() returns an object even when it
    // fails, so ok() has to be asked before any event is sent, and the destructor disconnects in
    // either case.
    XPointer() : m_connection(xcb_connect(nullptr, nullptr)) {}
    ~XPointer() { xcb_disconnect(m_connection); }
    [[nodiscard]] bool ok() const { return xcb_connection_has_error(m_connection) == 0; }
    bool moveTo(QPoint global) { return fake(XCB_MOTION_NOTIFY, 0, global); }
    bool press() { return fake(XCB_BUTTON_PRESS, 1, {}); }
    bool release() { return fake(XCB_BUTTON_RELEASE, 1, {}); }

private:
    // For motion, detail 0 means that `at` is an absolute position on the root window; for
    // buttons, detail is the button number and the position is not used. The checked request is
    // waited for, so on return the X server has handled the event, though Qt may not have read it
    // yet. False means the server refused it.
    bool fake(uint8_t type, uint8_t detail, QPoint at) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const xcb_void_cookie_t cookie = xcb_test_fake_input_checked(
            m_connection, type, detail, XCB_CURRENT_TIME,
            type == XCB_MOTION_NOTIFY ? root : XCB_NONE, int16_t(at.x()), int16_t(at.y()), 0);
        // xcb hands over errors from malloc, to be released with free(); a null pointer means
        // success.
        std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
            xcb_request_check(m_connection, cookie), &std::free);
        return error == nullptr;
    }
    xcb_connection_t* m_connection;
};

// Runs steps from a timer, so they go on inside the drag's nested event loop: each step acts once,
// then waits for its condition before the next one starts.
class Script : public QObject {
public:
    // `act` runs once and should return promptly, since later steps come from the same timer.
    // `done` is asked on every tick until it holds, so it may also do repeated work, as the step
    // over the drop window does.
    struct Step {
        QString name;
        std::function<void()> act;
        std::function<bool()> done;
    };
    void add(
        QString name, std::function<void()> act, std::function<bool()> done = [] { return true; }) {
        m_steps.append({std::move(name), std::move(act), std::move(done)});
    }
    // True when every step finished in time; `failedAt` names the one that did not.
    bool run(int timeoutMs = 60000) {
        QTimer timer;
        qsizetype next = 0;
        bool acted = false;
        QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
            // Steps whose condition already holds run on within one tick. With the default `done`,
            // "point at the tile" is followed at once by "press", whose condition usually needs a
            // later tick because Qt has to read the press first.
            while (next < m_steps.size()) {
                if (!acted) {
                    m_steps[next].act();
                    // Remembers across ticks that the step has acted, so a step still waiting is
                    // only asked `done` again: a second press or release would spoil the gesture.
                    acted = true;
                }
                if (!m_steps[next].done())
                    return;
                ++next;
                acted = false;
            }
        });
        timer.start(15);
        // The drag's nested loop runs inside this wait, so the wait returns only after that loop
        // has ended, and the tests read their results once the drag is over.
        const bool finished = QTest::qWaitFor([&] { return next == m_steps.size(); }, timeoutMs);
        if (!finished)
            failedAt = m_steps.value(next).name;
        return finished;
    }
    QString failedAt;

private:
    QList<Step> m_steps;
};

} // namespace

class DragOutUnderX : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip leaves SetUp here, with the model and both windows still null.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb); "
                            "DragOutXvfb runs this under its own Xvfb";
        ASSERT_TRUE(pointer.ok());
        ASSERT_TRUE(downloads.isValid());
        // QSettings outlive a single test, so each one starts from empty settings.
        QSettings().clear();
        ASSERT_TRUE(phone.server.listen());
        model = std::make_unique<BrowserModel>(
            std::make_unique<OriginalStore>(downloads.path()),
            std::make_unique<PhoneDiscovery>(std::make_unique<FakeDiscoveryBackend>()),
            std::make_unique<FakeFileManager>(), std::make_unique<FakeClipboard>());
        // The phone is selected first, because the session that pairs is the selected phone's. Two
        // listed items show that pairing and the first page have both gone through.
        model->select(phone.server.phone(QStringLiteral("x1")));
        model->session()->pair(QStringLiteral("123456"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->media()->items().size() == 2; }, 30000))
            << model->session()->message().toStdString();

        engine = std::make_unique<QQmlEngine>();
        prepareEngine(*engine, *model);
        QQmlComponent component(engine.get());
        // Without a frame, the window's content starts at 0,0. It ends at x 420, left of the drop
        // window at 500, so the pointer is never over both.
        component.setData(R"(
            import QtQuick
            import QtQuick.Window
            import Orrila
            Window {
                id: win
                required property BrowserModel browserModel
                x: 0; y: 0; width: 420; height: 320
                flags: Qt.FramelessWindowHint
                MediaGrid { objectName: "mediaGrid"; anchors.fill: parent; browserModel: win.browserModel }
            })",
                          QUrl(QStringLiteral("qrc:/harness/DragOutGrid.qml")));
        // browserModel is a required property, so it has to be passed at creation; setting it
        // afterwards would be too late and creation would fail.
        gridWindow.reset(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(
            {{QStringLiteral("browserModel"), QVariant::fromValue(model.get())}})));
        ASSERT_TRUE(gridWindow) << component.errorString().toStdString();

        // Another application's window, as far as the drag is concerned: it only sees the drop.
        QQmlComponent target(engine.get());
        // The handler copies what the drop offered into plain properties, which the tests read
        // through property(). `action` is read after accept(), so it is the action agreed on, and
        // `hovering` mirrors containsDrag for the script to poll.
        target.setData(R"(
            import QtQuick
            import QtQuick.Window
            Window {
                x: 500; y: 0; width: 300; height: 300
                flags: Qt.FramelessWindowHint
                property var urls: []
                property int supported: 0
                property int action: 0
                property var formats: []
                property bool hovering: drop.containsDrag
                DropArea {
                    id: drop
                    anchors.fill: parent
                    onDropped: event => {
                        urls = event.urls
                        supported = event.supportedActions
                        formats = event.formats
                        event.accept(Qt.CopyAction)
                        action = event.action
                    }
                }
            })",
                       QUrl(QStringLiteral("qrc:/harness/DragOutTarget.qml")));
        dropWindow.reset(qobject_cast<QQuickWindow*>(target.create()));
        ASSERT_TRUE(dropWindow) << target.errorString().toStdString();

        gridWindow->show();
        dropWindow->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(gridWindow.get()));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dropWindow.get()));
        // Tiles appear only after the list has been laid out. centreOf() does not check for null,
        // so both must exist before a test begins.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dragView(1) && dragView(2); }, 10000));
    }

    // GoogleTest calls this after a skipped or failed SetUp too, so it uses nothing but the
    // pointer, and that only with a working connection.
    void TearDown() override {
        // A failed step may leave the button down; the next test starts from rest.
        if (pointer.ok())
            pointer.release();
    }

    // Finds the tile of an item in two ways, or returns null. findChildren() follows QObject
    // parents, while a view's tiles may be linked to it only as visual children; the second search
    // therefore walks the view's content item by childItems(), through rows to tiles. The view
    // owns the result, so look it up when needed instead of keeping it.
    DragView* dragView(qint64 id) const {
        for (DragView* view : gridWindow->contentItem()->findChildren<DragView*>())
            if (view->media() && view->media()->id == id && view->isVisible())
                return view;
        auto* area = gridWindow->findChild<QQuickItem*>(QStringLiteral("mediaGrid"));
        auto* grid = area ? area->property("view").value<QQuickItem*>() : nullptr;
        auto* content = grid ? grid->property("contentItem").value<QQuickItem*>() : nullptr;
        // The view's rows hold the tiles.
        if (content)
            for (QQuickItem* row : content->childItems())
                for (QQuickItem* tile : row->childItems())
                    for (DragView* view : tile->findChildren<DragView*>())
                        if (view->media() && view->media()->id == id)
                            return view;
        return nullptr;
    }
    // XTest takes positions on the root window, so the centre goes from item to scene to screen
    // coordinates.
    QPoint centreOf(DragView* view) const {
        return gridWindow->mapToGlobal(
            view->mapToScene(QPointF(view->width() / 2, view->height() / 2)).toPoint());
    }
    // With the drop window at 500,0 this is 650,150 on the screen.
    QPoint dropPoint() const { return dropWindow->mapToGlobal(QPoint(150, 150)); }

    // Press on the tile, move past the drag distance, and (once `started` holds) on into the drop
    // window, then let go there.
    void dragToTarget(Script& script, qint64 id, const std::function<bool()>& started) {
        // Taken while the script is being built and copied into the steps, so the tile must not
        // move between here and run().
        const QPoint from = centreOf(dragView(id));
        script.add(QStringLiteral("point at the tile"), [=, this] { pointer.moveTo(from); });
        // Waits until Qt itself has seen the button go down, so the moves that follow count as a
        // drag and not as hovering.
        script.add(
            QStringLiteral("press"), [this] { pointer.press(); },
            [] { return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton); });
        // Two moves, 10 and then 25 pixels from the press; the second is well past Qt's default
        // start distance of 10.
        script.add(QStringLiteral("start dragging"), [=, this] {
            pointer.moveTo(from + QPoint(10, 0));
            pointer.moveTo(from + QPoint(25, 0));
        });
        // Does nothing but wait. Once `started` holds, the remaining steps run inside the drag's
        // nested loop.
        script.add(
            QStringLiteral("drag session"), [] {}, started);
        addDropSteps(script);
    }

    // Keep moving: the drop window hears of the drag on the moves that reach it. Then let go.
    void addDropSteps(Script& script) {
        // The first move lands at 610,150, already inside the window. Each tick then shifts the
        // pointer by one pixel, between 650 and 657, so the X server has a new position to report
        // every time until the drop area says it is hovered.
        script.add(
            QStringLiteral("over the drop window"),
            [this] { pointer.moveTo(dropPoint() - QPoint(40, 0)); },
            [this] {
                wiggle = (wiggle + 1) % 8;
                pointer.moveTo(dropPoint() + QPoint(wiggle, 0));
                return dropWindow->property("hovering").toBool();
            });
        // `urls` starts empty and is filled only by onDropped, so a non-empty list means the drop
        // arrived. It is never cleared, which is fine for one drop per test, as each test gets a
        // new fixture.
        script.add(
            QStringLiteral("drop"), [this] { pointer.release(); },
            [this] { return !dropWindow->property("urls").toList().isEmpty(); });
    }

    XPointer pointer;
    int wiggle = 0;
    QTemporaryDir downloads;
    Phone2 phone;
    // Members are destroyed in reverse order: the windows first, then the engine, then the model
    // they are bound to, and last the phone and the folder the model works with. Keep that order
    // when adding members.
    std::unique_ptr<BrowserModel> model;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> gridWindow;
    std::unique_ptr<QQuickWindow> dropWindow;
};

TEST_F(DragOutUnderX, DropsACachedOriginal) {
    // The original is saved before the press, so this drag has nothing to wait for.
    model->originals()->prepare(model->media()->items().at(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->originals()->isSaved(1); }, 30000));
    // If the file is unknown this is an empty URL, and the comparison after the drop fails.
    const QUrl file = model->originals()->savedFile(1).value_or(QUrl());

    bool started = false;
    QObject::connect(dragView(1), &DragView::dragStarted, [&] { started = true; });
    Script script;
    dragToTarget(script, 1, [&] { return started; });
    ASSERT_TRUE(script.run()) << script.failedAt.toStdString();

    const QList<QVariant> urls = dropWindow->property("urls").toList();
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(urls[0].toUrl(), file);
    // Equal to CopyAction exactly: a move is not even offered, so the target cannot ask for one.
    EXPECT_EQ(dropWindow->property("supported").toInt(), int(Qt::CopyAction));
    EXPECT_EQ(dropWindow->property("action").toInt(), int(Qt::CopyAction));
    EXPECT_TRUE(
        dropWindow->property("formats").toStringList().contains(QStringLiteral("text/uri-list")));
    // A copy: the original stays where it was.
    EXPECT_TRUE(QFileInfo::exists(file.toLocalFile()));
}

TEST_F(DragOutUnderX, HoldingWhileTheOriginalDownloadsThenDrops) {
    // Set before the press, so the request that the drag sets off is parked and not answered.
    phone.holdOriginal = true;
    bool started = false;
    QObject::connect(dragView(2), &DragView::dragStarted, [&] { started = true; });
    Script script;
    const QPoint from = centreOf(dragView(2));
    script.add(QStringLiteral("point at the tile"), [=, this] { pointer.moveTo(from); });
    script.add(
        QStringLiteral("press"), [this] { pointer.press(); },
        [] { return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton); });
    script.add(
        QStringLiteral("wait for the original"),
        [=, this] {
            pointer.moveTo(from + QPoint(10, 0));
            pointer.moveTo(from + QPoint(25, 0));
        },
        [&] {
            // The message alone is not enough: the request must also have reached the phone, or
            // releaseHeld() would find nothing to answer. Exactly one shows that the two moves did
            // not ask twice.
            return model->drag()->dragMessage() ==
                       QStringLiteral("Downloading original. Keep holding to drag.") &&
                   phone.held.size() == 1;
        });
    // The download completes while the button stays down: the session starts by itself. The
    // rest of the gesture runs inside the session's nested loop, so it is in the same script.
    script.add(
        QStringLiteral("download completes"), [this] { phone.releaseHeld(); },
        [&] { return started; });
    addDropSteps(script);
    ASSERT_TRUE(script.run()) << script.failedAt.toStdString();
    // The waiting message has to be gone once the drag is over.
    EXPECT_TRUE(model->drag()->dragMessage().isEmpty());
    const QList<QVariant> urls = dropWindow->property("urls").toList();
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(urls[0].toUrl(), model->originals()->savedFile(2).value_or(QUrl()));
}

TEST_F(DragOutUnderX, ASelectionWaitsForEveryOriginalThenDropsThemAll) {
    // One of the two originals is saved beforehand, so the selection is half ready when the drag
    // begins.
    model->originals()->prepare(model->media()->items().at(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->originals()->isSaved(1); }, 30000));
    model->selection()->toggle(1);
    model->selection()->toggle(2);
    phone.holdOriginal = true;
    bool started = false;
    // The drag begins on tile 1, whose own file is ready, so only the rest of the selection can
    // hold it back.
    QObject::connect(dragView(1), &DragView::dragStarted, [&] { started = true; });
    Script script;
    const QPoint from = centreOf(dragView(1));
    script.add(QStringLiteral("point at the tile"), [=, this] { pointer.moveTo(from); });
    script.add(
        QStringLiteral("press"), [this] { pointer.press(); },
        [] { return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton); });
    // The saved one alone does not start the drag: the whole set waits.
    script.add(
        QStringLiteral("wait for the selection"),
        [=, this] {
            pointer.moveTo(from + QPoint(10, 0));
            pointer.moveTo(from + QPoint(25, 0));
        },
        [&] {
            // One held request is item 2's, the only original missing. `!started` is checked at
            // that same moment, while item 1 is ready and item 2 is not.
            return model->drag()->dragMessage() ==
                       QStringLiteral("Downloading originals. Keep holding to drag.") &&
                   phone.held.size() == 1 && !started;
        });
    script.add(
        QStringLiteral("download completes"), [this] { phone.releaseHeld(); },
        [&] { return started; });
    addDropSteps(script);
    ASSERT_TRUE(script.run()) << script.failedAt.toStdString();
    const QList<QVariant> urls = dropWindow->property("urls").toList();
    ASSERT_EQ(urls.size(), 2);
    // The files arrive in the order of the grid, which here is also the order of selection.
    EXPECT_EQ(urls[0].toUrl(), model->originals()->savedFile(1).value_or(QUrl()));
    EXPECT_EQ(urls[1].toUrl(), model->originals()->savedFile(2).value_or(QUrl()));
    EXPECT_TRUE(
        dropWindow->property("formats").toStringList().contains(QStringLiteral("text/uri-list")));
}

// From ctest: a private Xvfb, and the X half of this program run on it.
TEST(DragOutXvfb, RunsUnderItsOwnXServer) {
    // The screen has room for both windows, which reach to x 800 and y 320. The filter matches the
    // fixture's tests but not this one, so the child does not start a server again.
    const std::optional<QString> output =
        runXHalf(QStringLiteral("1024x768x24"), childFlag, QStringLiteral("DragOutUnderX.*"));
    // Without output there is nothing to compare. Otherwise the summary must count 3 passed tests,
    // one for each TEST_F above; GoogleTest leaves skipped tests out of that count, so adding a
    // drag test means raising the number.
    if (!output)
        return;
    // Every drag ran, none skipped.
    EXPECT_TRUE(output->contains(QStringLiteral("[  PASSED  ] 3 tests"))) << output->toStdString();
}
