// Lists 100,000 items from a phone on loopback through the real model's paging, shows the real
// media grid in a window (offscreen, or X under xvfb-run) and scrolls it from top to bottom,
// reporting frame times, built tiles, thumbnail requests and resident memory.
//
//   grid_scroll_bench [items] [pageSize] [scrollStep]

#include "model/BrowserModel.h"
#include "platform/FileManager.h"
#include "platform/SystemClipboard.h"
#include "protocol/DiscoveryBackend.h"
#include "protocol/PhoneDiscovery.h"
#include "store/OriginalStore.h"
#include "support/TestPhoneServer.h"
#include "ui/GridRegistration.h"
#include "ui/ShellRegistration.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

class NoDiscovery : public DiscoveryBackend {
public:
    void startBrowsing(DiscoverySink&, const QString&, const QString&) override {}
    void resolve(ServiceHandle, int) override {}
    void stopHandle(ServiceHandle) override {}
    void stopBrowsing() override {}
};

class NoFileManager : public FileManager {
public:
    void revealFile(const QUrl&) override {}
    void openFolder(const QUrl&) override {}
    void openFile(const QUrl&) override {}
};

class NoClipboard : public SystemClipboard {
public:
    [[nodiscard]] QString readText() const override { return {}; }
    bool writeText(const QString&) override { return true; }
};

// Ids count down from `count`, newest first; every fifth item is a video.
QJsonObject itemJson(qint64 id) {
    const bool video = id % 5 == 0;
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), QStringLiteral("DCIM/Camera/%1_%2.%3")
                                         .arg(video ? "VID" : "IMG")
                                         .arg(id)
                                         .arg(video ? "mp4" : "jpg")},
            {QStringLiteral("mime"), video ? "video/mp4" : "image/jpeg"},
            {QStringLiteral("size"), 1000000 + id},
            {QStringLiteral("added"), 1700000000000 + id},
            {QStringLiteral("duration"), video ? 1000 * id % 4000000 : 0}};
}

QByteArray thumbnailBytes() {
    // A phone-sized thumbnail: 256 x 256, the size the model's cache accounts for.
    QImage image(256, 256, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x, y, (x * y) & 0xff));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return bytes;
}

qint64 rssKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

double percentile(QList<double> values, double p) {
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(qMin(values.size() - 1, qsizetype(p * double(values.size() - 1) + 0.5)));
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Frames paced by the main thread, one scroll step each; the threaded loop emits its frame
    // signal from the render thread and the steps then no longer match frames.
    if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP"))
        qputenv("QSG_RENDER_LOOP", "basic");
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("OrrilaBench"));
    QGuiApplication::setApplicationName(QStringLiteral("GridScrollBench"));
    // The test server makes a new certificate each run: forget the last run's phone.
    QSettings().clear();
    const QStringList args = app.arguments();
    const qint64 total = args.value(1, QStringLiteral("100000")).toLongLong();
    const int pageSize = args.value(2, QStringLiteral("1000")).toInt();
    const int step = args.value(3, QStringLiteral("120")).toInt();

    // The phone: pairing, pages newest first after the cursor, one thumbnail for every item.
    TestPhoneServer server;
    const QByteArray thumbnail = thumbnailBytes();
    server.setHandler([&](const TestRequest& request) -> TestResponse {
        const QString path = QString::fromUtf8(request.path);
        if (path.startsWith(QStringLiteral("/v1/pair")))
            return TestResponse{200, R"({"token":"bench"})"};
        if (path.endsWith(QStringLiteral("/thumbnail")))
            return TestResponse{200, thumbnail, {{"Content-Type", "image/jpeg"}}};
        if (path.startsWith(QStringLiteral("/v1/media"))) {
            const QUrlQuery query(QUrl(path).query());
            const qint64 before = query.hasQueryItem(QStringLiteral("id"))
                                      ? query.queryItemValue(QStringLiteral("id")).toLongLong()
                                      : total + 1;
            QJsonArray items;
            qint64 id = before - 1;
            for (; id >= 1 && items.size() < pageSize; --id)
                items.append(itemJson(id));
            const QJsonObject page{{QStringLiteral("items"), items},
                                   {QStringLiteral("more"), id >= 1},
                                   {QStringLiteral("mode"), QStringLiteral("fast")}};
            return TestResponse{200, QJsonDocument(page).toJson(QJsonDocument::Compact)};
        }
        return TestResponse{404, R"({"error":"Not found."})"};
    });
    if (!server.listen()) {
        std::fprintf(stderr, "cannot listen on loopback\n");
        return 1;
    }

    QTemporaryDir downloads;
    BrowserModel model(std::make_unique<OriginalStore>(downloads.path()),
                       std::make_unique<PhoneDiscovery>(std::make_unique<NoDiscovery>()),
                       std::make_unique<NoFileManager>(), std::make_unique<NoClipboard>());
    const qint64 rssStart = rssKiB();

    QElapsedTimer clock;
    clock.start();
    model.select(server.phone(QStringLiteral("bench")));
    model.session()->pair(QStringLiteral("123456"));
    (void)QTest::qWaitFor([&] { return !model.session()->busy(); }, 60000);
    while (model.session()->paired() && model.media()->more()) {
        model.media()->loadPage();
        (void)QTest::qWaitFor([&] { return !model.session()->busy(); }, 60000);
    }
    const qint64 listingMs = clock.elapsed();
    if (model.media()->items().size() != total) {
        std::fprintf(stderr, "listed %lld of %lld items: %s\n",
                     qint64(model.media()->items().size()), total,
                     qPrintable(model.session()->message()));
        return 1;
    }
    const qint64 rssListed = rssKiB();

    QQmlEngine engine;
    registerShellTypes(engine);
    registerGridTypes(engine, model);
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import QtQuick.Window
        Window {
            id: win
            property QtObject browserModel
            MediaGrid { objectName: "mediaGrid"; anchors.fill: parent; browserModel: win.browserModel }
        })",
                      QUrl(QStringLiteral("qrc:/qml/GridScrollBench.qml")));
    clock.restart();
    std::unique_ptr<QObject> root(component.createWithInitialProperties(
        {{QStringLiteral("browserModel"), QVariant::fromValue(static_cast<QObject*>(&model))},
         {QStringLiteral("width"), 1000},
         {QStringLiteral("height"), 800}}));
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    auto* area = window->findChild<QQuickItem*>(QStringLiteral("mediaGrid"));
    auto* grid = area->property("view").value<QQuickItem*>();
    window->show();
    (void)QTest::qWaitForWindowExposed(window);
    (void)QTest::qWaitFor([&] { return grid->property("count").toInt() == total; }, 10000);
    const qint64 firstShowMs = clock.elapsed();
    // A picture of the first screen once its thumbnails are in, to look at.
    const QString screenshot = qEnvironmentVariable("GRID_BENCH_SCREENSHOT");
    if (!screenshot.isEmpty()) {
        QTest::qWait(2000);
        window->grabWindow().save(screenshot);
    }

    qint64 maxTiles = 0;
    const auto countTiles = [&] {
        qint64 built = 0;
        const auto* content = grid->property("contentItem").value<QQuickItem*>();
        for (QQuickItem* item : content->childItems())
            if (item->property("identity").isValid() && item->isVisible())
                ++built;
        return built;
    };
    const double contentHeight = grid->property("contentHeight").toDouble();
    const double top = -grid->property("topMargin").toDouble();
    const double bottom = top + contentHeight + grid->property("topMargin").toDouble() +
                          grid->property("bottomMargin").toDouble() - grid->height();
    qint64 rssPeak = rssKiB();

    // One scroll step per frame, as a wheel or a scroll bar drag would: frame intervals from
    // `from` to `to`.
    struct Run {
        QList<double> frames;
        qint64 ms = 0;
        qint64 requests = 0;
    };
    const auto scroll = [&](double from, double to, double by) {
        Run run;
        QElapsedTimer frameClock;
        int frameNumber = 0;
        bool done = false;
        const qint64 requestsBefore = server.requestCount();
        grid->setProperty("contentY", from);
        const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
            if (frameClock.isValid())
                run.frames.append(double(frameClock.nsecsElapsed()) / 1e6);
            frameClock.restart();
            if (++frameNumber % 50 == 0) {
                maxTiles = qMax(maxTiles, countTiles());
                rssPeak = qMax(rssPeak, rssKiB());
            }
            const double y = grid->property("contentY").toDouble() + by;
            if (by > 0 ? y >= to : y <= to) {
                done = true;
                return;
            }
            grid->setProperty("contentY", y);
            window->update();
        });
        QElapsedTimer wall;
        wall.start();
        window->update();
        (void)QTest::qWaitFor([&] { return done; }, 30 * 60 * 1000);
        run.ms = wall.elapsed();
        QObject::disconnect(connection);
        // Let the last thumbnails arrive.
        QTest::qWait(500);
        run.requests = server.requestCount() - requestsBefore;
        return run;
    };
    const auto report = [&](const char* what, const Run& run) {
        double sum = 0;
        for (double f : run.frames)
            sum += f;
        std::printf("  %s: %lld frames in %lld ms, %lld thumbnail requests\n", what,
                    qint64(run.frames.size()), run.ms, run.requests);
        std::printf("    frame interval ms: mean %.2f, p50 %.2f, p95 %.2f, p99 %.2f, max %.2f\n",
                    run.frames.isEmpty() ? 0.0 : sum / double(run.frames.size()),
                    percentile(run.frames, 0.5), percentile(run.frames, 0.95),
                    percentile(run.frames, 0.99), percentile(run.frames, 1.0));
    };

    const Run whole = scroll(top, bottom, step);
    const qint64 rssAfterWhole = rssKiB();
    // Reading speed in the middle of the listing: every tile gets its thumbnail, more of them
    // than the model's cache holds; then back up over the same rows.
    const double middle = top + (bottom - top) / 2;
    const double span = 40 * grid->property("cellHeight").toDouble();
    const Run slowDown = scroll(middle, middle + span, 12);
    const Run slowUp = scroll(middle + span, middle, -12);
    const qint64 rssEnd = rssKiB();

    const QSGRendererInterface::GraphicsApi api = window->rendererInterface()->graphicsApi();
    std::printf("grid_scroll_bench: %lld items, page size %d, platform %s, graphics %s, window "
                "1000x800\n",
                total, pageSize, qPrintable(QGuiApplication::platformName()),
                api == QSGRendererInterface::Software ? "software"
                : api == QSGRendererInterface::OpenGL ? "OpenGL"
                                                      : "other");
    std::printf("  listing through paging: %lld ms\n", listingMs);
    std::printf("  first show: %lld ms, content height %.0f, columns %d\n", firstShowMs,
                contentHeight, area->property("columns").toInt());
    report(qPrintable(QStringLiteral("top to bottom, %1 points a frame").arg(step)), whole);
    report("40 rows down at 12 points a frame", slowDown);
    report("the same rows back up", slowUp);
    std::printf("  tiles built at once (max seen): %lld\n", maxTiles);
    std::printf("  RSS KiB: start %lld, listed %lld, after top to bottom %lld, peak %lld, end "
                "%lld\n",
                rssStart, rssListed, rssAfterWhole, rssPeak, rssEnd);
    return 0;
}
