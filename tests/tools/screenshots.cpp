// Renders the main window in each of its main states into PNG files, against a real model talking
// to a fake phone on loopback. Not part of the product: scripts/screenshots.sh runs it under Xvfb.
//
//   orrila_screenshots <folder> [--dark]

#include "model/BrowserModel.h"
#include "platform/FileManager.h"
#include "platform/SystemClipboard.h"
#include "platform/linux/doctor/LinuxSystemCheck.h"
#include "protocol/DiscoveryBackend.h"
#include "protocol/PhoneDiscovery.h"
#include "store/OriginalStore.h"
#include "support/FakePhone.h"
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

// A dark palette, set on the window the way a dark desktop theme would reach it.
void useDarkPalette(QQmlEngine& engine, QQuickWindow* window) {
    QQmlExpression expression(engine.rootContext(), window, QStringLiteral(R"(
        palette.window = "#2b2b2b"; palette.windowText = "#e8e8e8";
        palette.base = "#3a3a3a"; palette.alternateBase = "#333333"; palette.text = "#e8e8e8";
        palette.button = "#3c3c3c"; palette.buttonText = "#e8e8e8";
        palette.highlight = "#2f7fd8"; palette.highlightedText = "#ffffff";
        palette.placeholderText = "#909090"; palette.mid = "#505050"; palette.dark = "#202020";
        palette.light = "#4a4a4a"; palette.midlight = "#444444"; palette.shadow = "#101010";
        palette.toolTipBase = "#3a3a3a"; palette.toolTipText = "#e8e8e8";
        palette.disabled.buttonText = "#808080"; palette.disabled.windowText = "#808080";
        palette.disabled.text = "#808080";
    )"));
    expression.evaluate();
    if (expression.hasError())
        std::fprintf(stderr, "%s\n", qPrintable(expression.error().toString()));
}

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

bool waitFor(const std::function<bool()>& condition, const char* what) {
    if (QTest::qWaitFor(condition, 20000))
        return true;
    std::fprintf(stderr, "timed out waiting for %s\n", what);
    return false;
}

} // namespace

int main(int argc, char* argv[]) {
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("OrrilaScreenshots"));
    QGuiApplication::setApplicationName(QStringLiteral("OrrilaScreenshots"));
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: orrila_screenshots <folder> [--dark]\n");
        return 2;
    }
    const QDir out(arguments.at(1));
    const bool dark = arguments.contains(QStringLiteral("--dark"));
    const QString suffix = dark ? QStringLiteral("-dark") : QString();
    QDir().mkpath(out.path());
    QSettings().clear();

    QTemporaryDir downloads;
    FakePhone phone;
    for (qint64 id = 1; id <= 14; ++id) {
        Media media = FakePhone::item(id, 1000 + id);
        if (id % 4 == 2) {
            media.mime = QStringLiteral("video/mp4");
            media.name = QStringLiteral("DCIM/Camera/VID_%1.mp4").arg(id);
            media.duration = 3000 * id + 61000 * (id % 3);
        }
        phone.media.append(media);
    }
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
    PhoneDiscovery* discoveryPointer = discovery.get();
    BrowserModel model(
        std::make_unique<OriginalStore>(downloads.path() + QStringLiteral("/Orrila")),
        std::move(discovery), std::make_unique<FakeFileManager>(),
        std::make_unique<FakeClipboard>());

    QQmlApplicationEngine engine;
    QQuickWindow* window = loadMainWindow(engine, model);
    if (!window)
        return 1;
    if (dark)
        useDarkPalette(engine, window);
    QObject* view = window->findChild<QObject*>(QStringLiteral("browserView"));
    int failures = 0;
    const auto shoot = [&](const QString& name) {
        // Let bindings, layouts and image loads settle before the frame is taken.
        QTest::qWait(400);
        const QString file = out.filePath(name + suffix + QStringLiteral(".png"));
        if (!window->grabWindow().save(file)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(file));
            ++failures;
        } else {
            std::printf("%s\n", qPrintable(file));
        }
    };
    if (!QTest::qWaitForWindowExposed(window))
        return 1;

    shoot(QStringLiteral("1-empty"));

    auto* doctor = engine.singletonInstance<ConnectionDoctor*>(qmlTypeId("Orrila", 1, 0, "Doctor"));
    doctor->useCheck(std::make_unique<LinuxSystemCheck>(std::make_unique<TroubledLaptop>()));
    doctor->run();
    if (!waitFor([&] { return doctor->done(); }, "the connection doctor"))
        return 1;
    shoot(QStringLiteral("1-empty-doctor"));

    Phone advertised = phone.phone(QStringLiteral("p1"));
    advertised.name = QStringLiteral("Pixel of Ada");
    advertised.model = QStringLiteral("Pixel 8");
    discoveryPointer->serviceFound(1, {QStringLiteral("Orrila p1"), QStringLiteral("_orrila._tcp."),
                                       QStringLiteral("local.")});
    discoveryPointer->addressResolved(1, advertised.host, advertised.port, txtRecord(advertised));
    if (!waitFor([&] { return model.session()->selected().has_value(); }, "the selection"))
        return 1;
    view->setProperty("code", QStringLiteral("1234"));
    shoot(QStringLiteral("2-pairing"));

    model.session()->pair(phone.code);
    if (!waitFor([&] { return model.session()->paired() && !model.session()->busy(); }, "pairing"))
        return 1;
    waitFor([&] { return phone.count(QStringLiteral("/v1/media/")) >= 8; }, "thumbnails");
    shoot(QStringLiteral("3-photos"));

    // A selection of six being downloaded: one saved before, one half received and stalled.
    model.originals()->prepare(phone.media[2]);
    waitFor([&] { return model.originals()->isSaved(3); }, "a saved original");
    for (qint64 id : {3, 4, 5, 7, 8, 9})
        model.selection()->toggle(id);
    for (qint64 id : {8, 9}) {
        const Media& media = phone.media[int(id - 1)];
        TestResponse partial(200, FakePhone::originalBytes(media));
        partial.truncateBy = media.size * (id == 8 ? 3 : 6) / 10;
        partial.stall = true;
        phone.replyWith(QStringLiteral("/v1/media/%1/original").arg(id), partial);
    }
    model.batch()->downloadSelection();
    waitFor([&] { return model.batch()->finished() == 3 && model.originals()->received(9) > 0; },
            "the batch's progress");
    QTest::qWait(1200); // a speed to show
    shoot(QStringLiteral("3-photos-selection"));
    model.batch()->cancel();
    model.selection()->clear();
    waitFor([&] { return !model.batch()->running(); }, "the batch to stop");

    // The preview of a video, over the grid.
    if (QObject* grid = findItem(window->contentItem(), QStringLiteral("mediaGrid")))
        QMetaObject::invokeMethod(grid, "openPreview", Q_ARG(QVariant, QVariant(1)));
    shoot(QStringLiteral("3-photos-preview"));
    if (QObject* grid = findItem(window->contentItem(), QStringLiteral("mediaGrid")))
        QMetaObject::invokeMethod(grid, "closePreview");

    view->setProperty("tab", int(ViewRules::BrowserTab::sms));
    if (!waitFor([&] { return !model.sms()->messages().isEmpty() && !model.sms()->smsBusy(); },
                 "SMS"))
        return 1;
    QTest::qWait(300);
    if (QQuickItem* code = findItem(window->contentItem(), QStringLiteral("code.482913")))
        QTest::mouseClick(window, Qt::LeftButton, {},
                          code->mapToScene({code->width() / 2, code->height() / 2}).toPoint());
    shoot(QStringLiteral("4-sms"));

    view->setProperty("tab", int(ViewRules::BrowserTab::clipboard));
    model.clipboard()->transferClipboard(ClipboardTransfer::ClipboardAction::receive);
    waitFor([&] { return !model.clipboard()->clipboardBusy(); }, "the clipboard");
    shoot(QStringLiteral("5-clipboard"));

    model.shutdown();
    return failures == 0 ? 0 : 1;
}
