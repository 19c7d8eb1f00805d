// Renders the main window in each of its states into PNG files, at 600 and 1440 points wide,
// against a real model talking to a fake phone on loopback. Light or dark comes the way the
// desktop says it: a desktop portal of the tool's own on a private session bus. The scale is the
// caller's (QT_SCALE_FACTOR). Not part of the product: scripts/screenshots.sh runs it under Xvfb.
//
//   orrila_screenshots <folder> <light|dark> <1x|2x>
//
// Files are named <state>-<light|dark>-<1x|2x>-<width>.png.

#include "model/BrowserModel.h"
#include "platform/FileManager.h"
#include "platform/SystemClipboard.h"
#include "platform/linux/doctor/LinuxSystemCheck.h"
#include "protocol/DiscoveryBackend.h"
#include "protocol/PhoneDiscovery.h"
#include "store/OriginalStore.h"
#include "support/FakePhone.h"
#include "support/FakePortal.h"
#include "support/PrivateBus.h"
#include "support/SeamFakes.h"
#include "ui/ConnectionDoctor.h"
#include "ui/MainWindow.h"
#include "ui/ViewRules.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

namespace {

// Walks the visual tree depth first, starting with `item` itself, and returns the first match or
// null. Items a view creates have a visual parent but need not be QObject children of the window,
// so findChild() could miss them.
QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

// A laptop where three things keep the phone hidden: Avahi stopped, no mdns in the hosts line,
// and the Wi-Fi in a firewalld zone other than the default one that was fixed.
class TroubledLaptop : public SystemReader {
public:
    // The addresses are ignored: the answer is the same on every machine, which keeps the pictures
    // comparable. The two zones differ in one service, mdns, which `home` lists and `public`, the
    // zone holding wlp2s0, does not.
    SystemFacts read(const QList<PhoneAddress>&) override {
        SystemFacts facts;
        facts.osRelease = QStringLiteral("ID=fedora\n");
        facts.avahi = {true, false, true};
        facts.names = {QStringLiteral("hosts: files myhostname resolve [!UNAVAIL=return] dns"),
                       true};
        facts.firewalld = {true,
                           QStringLiteral("home"),
                           QStringLiteral("public\n  interfaces: wlp2s0\n"),
                           {{QStringLiteral("home"), QStringLiteral("  services: mdns ssh\n")},
                            {QStringLiteral("public"), QStringLiteral("  services: ssh\n")}}};
        facts.interfaces = {{QStringLiteral("lo"), true, true, true, true, true},
                            {QStringLiteral("wlp2s0"), true, true, true, false, true}};
        return facts;
    }
};

// Polls for up to 20 seconds while events keep being processed, which the model and the fake phone
// need in order to get anywhere. Callers that cannot go on without the state end the run; the
// others ignore the result and photograph what is on screen.
bool waitFor(const std::function<bool()>& condition, const char* what) {
    if (QTest::qWaitFor(condition, 20000))
        return true;
    std::fprintf(stderr, "timed out waiting for %s\n", what);
    return false;
}

} // namespace

int main(int argc, char* argv[]) {
    // Sends the standard paths to Qt's test locations, so it has to come before anything asks for
    // one.
    QStandardPaths::setTestModeEnabled(true);
    // The window reads the desktop's colour scheme from the session bus: make it a private one,
    // with the portal below on it, before anything connects.
    PrivateBus bus;
    if (!bus.start()) {
        std::fprintf(stderr, "dbus-daemon did not start\n");
        return 1;
    }
    // Qt reads this variable when it first opens the session bus, and constructing the application
    // can do that, so it is set before the next line.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    QGuiApplication app(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    // Qt has already taken its own options out of this list, so entries 1 to 3 are the tool's. The
    // program's name is the fourth.
    if (arguments.size() < 4) {
        std::fprintf(stderr, "usage: orrila_screenshots <folder> <light|dark> <1x|2x>\n");
        return 2;
    }
    // Settings of their own (remembered phones among them) for runs side by side.
    QGuiApplication::setOrganizationName(QStringLiteral("OrrilaScreenshots"));
    // QSettings picks its storage by these two names, so they must be set before its first use. A
    // light run at 1x stores under OrrilaScreenshots-light-1x and does not disturb a dark one
    // beside it.
    QGuiApplication::setApplicationName(
        QStringLiteral("OrrilaScreenshots-%1-%2").arg(arguments.at(2), arguments.at(3)));
    const QDir out(arguments.at(1));
    const bool dark = arguments.at(2) == QStringLiteral("dark");
    const QString suffix = QStringLiteral("-%1-%2").arg(arguments.at(2), arguments.at(3));
    QDir().mkpath(out.path());
    // Drops what an earlier run with the same arguments remembered, so that the first picture
    // really shows no phone.
    QSettings().clear();

    QDBusConnection portalBus =
        QDBusConnection::connectToBus(bus.address(), QStringLiteral("portal"));
    FakePortal portal;
    // These are the portal's color-scheme values: 1 prefers dark, 2 prefers light. Any second
    // argument other than "dark" gives light.
    portal.scheme = dark ? 1 : 2;
    if (!portal.start(portalBus)) {
        std::fprintf(stderr, "the portal could not take its name\n");
        return 1;
    }

    QTemporaryDir downloads;
    FakePhone phone;
    for (qint64 id = 1; id <= 14; ++id) {
        Media media = FakePhone::item(id, 1000 + id);
        // Ids 2, 6, 10 and 14 become videos, the rest photos. Id 14, for example, is named
        // VID_20240614_183014.mp4.
        if (id % 4 == 2) {
            media.mime = QStringLiteral("video/mp4");
            media.name =
                QStringLiteral("DCIM/Camera/VID_2024061%1_1830%2.mp4").arg(id % 10).arg(id);
            // Spreads the lengths out: id 2 gets 6000 + 122000 = 128000, and id 6, a multiple of
            // 3, gets just 18000.
            media.duration = 3000 * id + 61000 * (id % 3);
        } else {
            media.name =
                QStringLiteral("DCIM/Camera/IMG_2024061%1_0915%2.jpg").arg(id % 10).arg(id);
        }
        phone.media.append(media);
    }
    // Fewer than the 14 items, so one page does not hold the whole listing.
    phone.pageSize = 12;
    phone.sms = {
        FakePhone::message(1, QStringLiteral("Your verification code is 482913. It expires in 10 "
                                             "minutes. Never share this code.")),
        FakePhone::message(2, QStringLiteral("Bank: use code 5521 or backup code 77123456 to sign "
                                             "in.")),
        FakePhone::message(3, QStringLiteral("Dinner at 8? Bring the photos from the trip.")),
    };
    phone.smsPageSize = 3;
    phone.clipboard = QStringLiteral("Text from the phone");

    auto backend = std::make_unique<FakeDiscoveryBackend>();
    auto discovery = std::make_unique<PhoneDiscovery>(std::move(backend));
    // Ownership moves into the model just below; this pointer stays valid as long as the model
    // lives and is how phones are made to appear and vanish later.
    PhoneDiscovery* discoveryPointer = discovery.get();
    BrowserModel model(
        std::make_unique<OriginalStore>(downloads.path() + QStringLiteral("/Orrila")),
        std::move(discovery), std::make_unique<FakeFileManager>(),
        std::make_unique<FakeClipboard>());

    // Declared after the model, so it is destroyed first and the window never outlives what it
    // reads.
    QQmlApplicationEngine engine;
    QQuickWindow* window = loadMainWindow(engine, model);
    if (!window)
        return 1;
    QObject* view = window->findChild<QObject*>(QStringLiteral("browserView"));
    int failures = 0;
    // Takes two pictures per state, so "empty" in a light 1x run gives empty-light-1x-600.png and
    // empty-light-1x-1440.png. It leaves the window 1440 wide, which is the layout that later
    // clicks meet. A picture that cannot be saved is counted and the run goes on.
    const auto shoot = [&](const QString& name) {
        for (const int width : {600, 1440}) {
            window->resize(width, 900);
            // Let bindings, layouts and image loads settle before the frame is taken.
            QTest::qWait(300);
            const QString file = out.filePath(name + suffix + QStringLiteral("-%1.png").arg(width));
            if (!window->grabWindow().save(file)) {
                std::fprintf(stderr, "could not write %s\n", qPrintable(file));
                ++failures;
            } else {
                std::printf("%s\n", qPrintable(file));
            }
        }
    };
    // Looks the item up afresh on each call, since items come and go with the state. The click is
    // sent to the window at the item's centre in scene coordinates, so it lands on whatever is
    // topmost there. False means that the item is absent or hidden and nothing was clicked.
    const auto click = [&](const QString& name) {
        QQuickItem* target = findItem(window->contentItem(), name);
        if (!target || !target->isVisible())
            return false;
        QTest::mouseClick(
            window, Qt::LeftButton, {},
            target->mapToScene({target->width() / 2, target->height() / 2}).toPoint());
        return true;
    };
    if (!QTest::qWaitForWindowExposed(window))
        return 1;
    // The window has the portal's answer.
    if (!waitFor([&] { return portal.reads > 0; }, "the portal to be read"))
        return 1;

    shoot(QStringLiteral("empty"));

    // This is the instance the QML shows, not a new one. The check has to be swapped before run(),
    // so that the real rules judge the made-up laptop and not the machine running the tool.
    auto* doctor = engine.singletonInstance<ConnectionDoctor*>(qmlTypeId("Orrila", 1, 0, "Doctor"));
    doctor->useCheck(std::make_unique<LinuxSystemCheck>(std::make_unique<TroubledLaptop>()));
    doctor->run();
    if (!waitFor([&] { return doctor->done(); }, "the connection doctor"))
        return 1;
    shoot(QStringLiteral("doctor"));

    // The longest name a phone's service carries.
    Phone advertised = phone.phone(QStringLiteral("p1"));
    advertised.name = QStringLiteral(u"Ada Lovelace\u2019s Pixel 8 Pro for work and travel");
    advertised.model = QStringLiteral("Pixel 8 Pro");
    ServiceHandle handle = 1;
    // Each announcement takes a new handle, 2 for the first one, and `handle` is captured by
    // reference, so it always names the latest service. That is what serviceRemoved() needs below.
    // The service is found first and its address resolved under the same handle.
    const auto announce = [&](const Phone& shown) {
        ++handle;
        discoveryPointer->serviceFound(handle,
                                       {QStringLiteral("Orrila p1"),
                                        QStringLiteral("_orrila._tcp."), QStringLiteral("local.")});
        discoveryPointer->addressResolved(handle, shown.host, shown.port, txtRecord(shown));
    };
    announce(advertised);
    // Nothing clicks on the phone: the model selects it by itself once it is announced.
    if (!waitFor([&] { return model.session()->selected().has_value(); }, "the selection"))
        return 1;
    shoot(QStringLiteral("pairing"));

    // Must differ from the phone's code whatever that is: 000000 normally, 111111 if the phone
    // happens to use 000000.
    const QString wrong = phone.code == QStringLiteral("000000") ? QStringLiteral("111111")
                                                                 : QStringLiteral("000000");
    // The property puts the digits in the window for the picture; the attempt itself is the call
    // to pair().
    view->setProperty("code", wrong);
    model.session()->pair(wrong);
    waitFor([&] { return !model.session()->busy() && !model.session()->message().isEmpty(); },
            "the wrong code's refusal");
    shoot(QStringLiteral("wrong-code"));

    // The phone goes away while the code is asked for, and comes back.
    discoveryPointer->serviceRemoved(handle);
    waitFor([&] { return model.session()->phones().isEmpty(); }, "the phone to go");
    shoot(QStringLiteral("phone-vanished"));
    announce(advertised);
    waitFor(
        [&] {
            // The phone has to be listed, selected again and idle before the right code is tried,
            // or pairing would start without a phone to talk to.
            return !model.session()->phones().isEmpty() &&
                   model.session()->selected().has_value() && !model.session()->busy();
        },
        "the phone to come back");

    view->setProperty("code", phone.code);
    model.session()->pair(phone.code);
    if (!waitFor([&] { return model.session()->paired() && !model.session()->busy(); },
                 "pairing")) {
        std::fprintf(stderr, "%s\n", qPrintable(model.session()->message()));
        return 1;
    }
    waitFor([&] { return phone.count(QStringLiteral("/v1/media/")) >= 8; }, "thumbnails");
    // Two saved before: their check marks.
    for (const int index : {0, 4})
        model.originals()->prepare(phone.media[index]);
    // Indexes 0 and 4 are ids 1 and 5. prepare() only starts the work, so the check marks are
    // waited for.
    waitFor([&] { return model.originals()->isSaved(1) && model.originals()->isSaved(5); },
            "two saved originals");
    shoot(QStringLiteral("photos"));

    model.originals()->prepare(phone.media[2]);
    waitFor([&] { return model.originals()->isSaved(3); }, "a saved original");
    shoot(QStringLiteral("download-saved"));

    // A selection of six being downloaded: one saved before, one half received and stalled.
    for (qint64 id : {3, 4, 6, 7, 8, 9})
        model.selection()->toggle(id);
    for (qint64 id : {8, 9}) {
        const Media& media = phone.media[int(id - 1)];
        TestResponse partial(200, FakePhone::originalBytes(media));
        // Cuts a share off the end of the reply: with a size of 1000, id 8 loses 300 bytes and id
        // 9 loses 600, so the two stop at different points.
        partial.truncateBy = media.size * (id == 8 ? 3 : 6) / 10;
        partial.stall = true;
        phone.replyWith(QStringLiteral("/v1/media/%1/original").arg(id), partial);
    }
    model.batch()->downloadSelection();
    // Bytes for id 9 are required too, so the picture shows a transfer part of the way through and
    // not only finished ones.
    waitFor([&] { return model.batch()->finished() == 3 && model.originals()->received(9) > 0; },
            "the batch's progress");
    QTest::qWait(1200); // a speed to show
    shoot(QStringLiteral("batch-running"));
    // The stalled transfers would never end by themselves. The batch is stopped first, then both
    // ids get whole replies, and the same selection, still in place, is downloaded again to the
    // end.
    model.batch()->cancel();
    waitFor([&] { return !model.batch()->running(); }, "the batch to stop");
    for (qint64 id : {8, 9})
        phone.replyWith(QStringLiteral("/v1/media/%1/original").arg(id),
                        TestResponse(200, FakePhone::originalBytes(phone.media[int(id - 1)])));
    model.batch()->downloadSelection();
    waitFor([&] { return !model.batch()->running(); }, "the batch to finish");
    shoot(QStringLiteral("batch-done"));
    model.selection()->clear();

    // The preview of a video, over the grid.
    if (QObject* grid = findItem(window->contentItem(), QStringLiteral("mediaGrid")))
        QMetaObject::invokeMethod(grid, "openPreview", Q_ARG(QVariant, QVariant(1)));
    // Row 1 is id 2, which was made a video above.
    shoot(QStringLiteral("preview"));
    if (QObject* grid = findItem(window->contentItem(), QStringLiteral("mediaGrid")))
        QMetaObject::invokeMethod(grid, "closePreview");

    // The enum is passed as a plain int, the form in which the property can hold it.
    view->setProperty("tab", int(ViewRules::BrowserTab::sms));
    if (!waitFor([&] { return !model.sms()->messages().isEmpty() && !model.sms()->smsBusy(); },
                 "SMS"))
        return 1;
    QTest::qWait(300);
    // The name is built from the code in the first message. The result is ignored, so the picture
    // is taken whether or not the item was there.
    click(QStringLiteral("code.482913"));
    shoot(QStringLiteral("sms"));

    view->setProperty("tab", int(ViewRules::BrowserTab::clipboard));
    // Brings the phone's text over into the fake clipboard, so the clipboard of the desktop
    // running the tool is left alone.
    model.clipboard()->transferClipboard(ClipboardTransfer::ClipboardAction::receive);
    waitFor([&] { return !model.clipboard()->clipboardBusy(); }, "the clipboard");
    shoot(QStringLiteral("clipboard"));

    // Forget from the menu: the confirmation where there is one, then kept paired.
    view->setProperty("tab", int(ViewRules::BrowserTab::photos));
    if (click(QStringLiteral("moreButton")) &&
        waitFor(
            [&] {
                // The menu's entry may be reachable through the window's visual tree or only as a
                // QObject child, so both are searched.
                return findItem(window->contentItem(), QStringLiteral("forgetPhone")) ||
                       window->findChild<QObject*>(QStringLiteral("forgetPhone"));
            },
            "the menu")) {
        if (auto* item = window->findChild<QQuickItem*>(QStringLiteral("forgetPhone")))
            QTest::mouseClick(window, Qt::LeftButton, {},
                              item->mapToScene({item->width() / 2, item->height() / 2}).toPoint());
    }
    shoot(QStringLiteral("forget"));
    QTest::keyClick(window, Qt::Key_Escape);
    // Where the menu entry forgets at once, without a confirmation for Escape to close, the phone
    // is unpaired by now. Pairing again gives the next step the same start either way.
    if (!model.session()->paired()) {
        model.session()->pair(phone.code);
        waitFor([&] { return model.session()->paired() && !model.session()->busy(); },
                "pairing again");
    }

    // The phone reinstalled: another identity under the same id.
    FakePhone reinstalled(true);
    // The same id, name and model as before leave the identity as the only thing that tells this
    // phone from the one that was paired.
    Phone changed = reinstalled.phone(QStringLiteral("p1"));
    changed.name = advertised.name;
    changed.model = advertised.model;
    // Must come before announce(), which moves `handle` on to the new service.
    discoveryPointer->serviceRemoved(handle);
    announce(changed);
    waitFor([&] { return model.session()->selected().has_value() && !model.session()->paired(); },
            "the changed phone");
    // If the window does not offer the button yet, an attempt to pair is made, and the refusal it
    // meets is what brings the changed identity up.
    if (!findItem(window->contentItem(), QStringLiteral("trustIdentityButton")) ||
        !findItem(window->contentItem(), QStringLiteral("trustIdentityButton"))->isVisible()) {
        model.session()->pair(phone.code);
        waitFor([&] { return !model.session()->busy() && !model.session()->message().isEmpty(); },
                "the refusal");
    }
    QTest::qWait(300);
    click(QStringLiteral("trustIdentityButton"));
    shoot(QStringLiteral("changed-identity"));

    // The model is shut down while the phone, the engine and the bus are still alive; the portal
    // gives up its name after that.
    model.shutdown();
    portal.stop(portalBus);
    return failures == 0 ? 0 : 1;
}
