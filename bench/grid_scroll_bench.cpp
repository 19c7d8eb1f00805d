// Lists 100,000 items from a phone on loopback through the real model's paging, shows the real
// media grid in a window (offscreen, or X under xvfb-run) and scrolls it from top to bottom,
// reporting frame intervals, each frame's own work, tiles built and destroyed, thumbnail requests
// and resident memory. The floor, a plain GridView of the same geometry showing pre-decoded images,
// scrolls the same way in the same run. The listing is timed against decoding the same page
// bodies alone. GRID_BENCH_BASELINE_RSS_KIB, the resident size of a
// bare window with the same renderer, turns the memory into a row of bench/run's table. The phone
// runs in a child process.
//
//   grid_scroll_bench [items] [pageSize] [scrollStep]

#include "QuietSeams.h"
#include "ScrollPass.h"
#include "model/BrowserModel.h"
#include "model/MediaListing.h"
#include "model/PhoneSession.h"
#include "protocol/Decoding.h"
#include "protocol/PhoneDiscovery.h"
#include "store/OriginalStore.h"
#include "support/TestPhoneServer.h"
#include "ui/MainWindow.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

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

using bench::percentile;

// The floor's pictures: decoded before the clock starts, handed out as they are.
class DecodedImages : public QQuickImageProvider {
public:
    explicit DecodedImages(QList<QImage> images)
        : QQuickImageProvider(QQuickImageProvider::Image), m_images(std::move(images)) {}
    QImage requestImage(const QString& id, QSize* size, const QSize&) override {
        const QImage image = m_images.value(id.toInt() % m_images.size());
        *size = image.size();
        return image;
    }

private:
    QList<QImage> m_images;
};

// The phone: pairing, pages newest first after the cursor, one thumbnail for every item. It runs
// in a child process, as a phone runs on its own machine: neither its TLS work nor its memory
// (the page bodies, its record of requests) counts for the program. Returns the child's pid and
// the phone to select; `thumbnails` (shared with the child) counts thumbnail requests.
std::pair<pid_t, Phone> startPhone(int argc, char** argv, const QHash<qint64, QByteArray>& pages,
                                   qint64 total, std::atomic<qint64>* thumbnails) {
    int channel[2];
    if (::pipe(channel) != 0)
        return {-1, {}};
    const pid_t pid = ::fork();
    if (pid != 0) {
        ::close(channel[1]);
        QFile reader;
        Phone phone;
        if (pid > 0 && reader.open(channel[0], QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            const QList<QByteArray> fields = reader.readLine().trimmed().split('\t');
            if (fields.size() == 5) {
                phone.id = QString::fromUtf8(fields[0]);
                phone.name = QString::fromUtf8(fields[1]);
                phone.host = QString::fromUtf8(fields[2]);
                phone.port = fields[3].toLongLong();
                phone.fingerprint = QString::fromUtf8(fields[4]);
            }
        }
        return {pid, phone};
    }
    ::close(channel[0]);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    QCoreApplication app(argc, argv);
    const QByteArray thumbnail = thumbnailBytes();
    TestPhoneServer server;
    server.setHandler([&](const TestRequest& request) -> TestResponse {
        const QString path = QString::fromUtf8(request.path);
        if (path.startsWith(QStringLiteral("/v1/pair")))
            return TestResponse{200, R"({"token":"bench"})"};
        if (path.endsWith(QStringLiteral("/thumbnail"))) {
            ++*thumbnails;
            return TestResponse{200, thumbnail, {{"Content-Type", "image/jpeg"}}};
        }
        if (path.startsWith(QStringLiteral("/v1/media"))) {
            const QUrlQuery query(QUrl(path).query());
            const qint64 before = query.hasQueryItem(QStringLiteral("id"))
                                      ? query.queryItemValue(QStringLiteral("id")).toLongLong()
                                      : total + 1;
            return TestResponse{200, pages.value(before, R"({"items":[],"more":false})")};
        }
        return TestResponse{404, R"({"error":"Not found."})"};
    });
    if (!server.listen())
        ::_exit(1);
    const Phone phone = server.phone(QStringLiteral("bench"));
    const QByteArray line = phone.id.toUtf8() + '\t' + phone.name.toUtf8() + '\t' +
                            phone.host.toUtf8() + '\t' + QByteArray::number(phone.port) + '\t' +
                            phone.fingerprint.toUtf8() + '\n';
    if (::write(channel[1], line.constData(), size_t(line.size())) != line.size())
        ::_exit(1);
    ::close(channel[1]);
    QCoreApplication::exec();
    ::_exit(0);
}

// A window made from `qml` at the program's default size (880x650), shown and exposed; null
// after printing why it could not be made.
std::unique_ptr<QObject> openWindow(QQmlEngine& engine, const QByteArray& qml, const char* name,
                                    QVariantMap properties) {
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/harness/") + QLatin1String(name)));
    properties.insert(QStringLiteral("width"), 880);
    properties.insert(QStringLiteral("height"), 650);
    std::unique_ptr<QObject> root(component.createWithInitialProperties(properties));
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return {};
    }
    window->show();
    (void)QTest::qWaitForWindowExposed(window);
    return root;
}

} // namespace

int main(int argc, char** argv) {
    const qint64 total = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100000;
    const int pageSize = argc > 2 ? QByteArray(argv[2]).toInt() : 500;
    const int step = argc > 3 ? QByteArray(argv[3]).toInt() : 360;
    if (total <= 0 || pageSize <= 0 || step <= 0)
        return 2;

    // Every page's body made beforehand, keyed by the id it follows, so the phone only sends.
    QHash<qint64, QByteArray> pages;
    for (qint64 before = total + 1; before > 1; before -= pageSize) {
        QJsonArray items;
        qint64 id = before - 1;
        for (; id >= 1 && items.size() < pageSize; --id)
            items.append(itemJson(id));
        const QJsonObject page{{QStringLiteral("items"), items},
                               {QStringLiteral("more"), id >= 1},
                               {QStringLiteral("mode"), QStringLiteral("fast")}};
        pages.insert(before, QJsonDocument(page).toJson(QJsonDocument::Compact));
    }
    auto* thumbnailRequests = static_cast<std::atomic<qint64>*>(
        ::mmap(nullptr, sizeof(std::atomic<qint64>), PROT_READ | PROT_WRITE,
               MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (thumbnailRequests == MAP_FAILED)
        return 1;
    new (thumbnailRequests) std::atomic<qint64>(0);
    // Started before this process has any thread.
    const auto [phonePid, served] = startPhone(argc, argv, pages, total, thumbnailRequests);
    if (phonePid < 0 || served.port <= 0) {
        std::fprintf(stderr, "the phone did not start\n");
        return 1;
    }
    const auto stopPhone = qScopeGuard([pid = phonePid] {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    });

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Frames paced by the main thread, one scroll step each; the threaded loop emits its frame
    // signal from the render thread and the steps then no longer match frames.
    if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP"))
        qputenv("QSG_RENDER_LOOP", "basic");
    // Without a display's vertical sync a window's update request waits 5 ms on a timer: the next
    // frame starts as soon as the last one ends instead, so an interval is work, not that wait.
    if (qEnvironmentVariableIsEmpty("QT_QPA_UPDATE_IDLE_TIME"))
        qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("OrrilaBench"));
    QGuiApplication::setApplicationName(QStringLiteral("GridScrollBench"));
    // The test server makes a new certificate each run: forget the last run's phone.
    QSettings().clear();

    // The baseline: decoding the same bodies alone, best of three.
    double decodeMs = 0;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer decodeClock;
        decodeClock.start();
        qint64 decoded = 0;
        for (const QByteArray& body : std::as_const(pages))
            decoded += Decoding::mediaPage(body).items.size();
        const double ms = double(decodeClock.nsecsElapsed()) / 1e6;
        decodeMs = run == 0 ? ms : std::min(decodeMs, ms);
        if (decoded != total)
            return 1;
    }
    const qsizetype pageCount = pages.size();
    // The bodies are the phone's: this process lets go of its copy.
    pages = {};
    ::malloc_trim(0);

    QTemporaryDir downloads;
    BrowserModel model(std::make_unique<OriginalStore>(downloads.path()),
                       std::make_unique<PhoneDiscovery>(std::make_unique<bench::NoDiscovery>()),
                       std::make_unique<bench::NoFileManager>(),
                       std::make_unique<bench::NoClipboard>());
    const qint64 rssStart = rssKiB();

    QElapsedTimer clock;
    clock.start();
    model.select(served);
    // The next page as soon as the last one is in (QTest::qWaitFor would sleep 10 ms a poll).
    QEventLoop listing;
    QObject::connect(model.session(), &PhoneSession::busyChanged, &listing, [&] {
        if (model.session()->busy())
            return;
        if (model.session()->paired() && model.media()->more())
            model.media()->loadPage();
        else
            listing.quit();
    });
    QTimer::singleShot(600000, &listing, &QEventLoop::quit);
    model.session()->pair(QStringLiteral("123456"));
    listing.exec();
    const qint64 listingMs = clock.elapsed();
    if (model.media()->items().size() != total) {
        std::fprintf(stderr, "listed %lld of %lld items: %s\n",
                     qint64(model.media()->items().size()), total,
                     qPrintable(model.session()->message()));
        return 1;
    }
    const qint64 rssListed = rssKiB();
    // To profile the listing alone.
    if (qEnvironmentVariableIsSet("GRID_BENCH_LIST_ONLY")) {
        std::printf("listing %lld items: %lld ms; decoding alone %.0f ms; RSS %lld KiB, at start "
                    "%lld KiB\n",
                    total, listingMs, decodeMs, rssListed, rssStart);
        return 0;
    }

    QQmlEngine engine;
    prepareEngine(engine, model);
    clock.restart();
    std::unique_ptr<QObject> root = openWindow(
        engine, QByteArrayLiteral(R"(
        import QtQuick
        import QtQuick.Window
        import Orrila
        Window {
            id: win
            required property BrowserModel browserModel
            MediaGrid { objectName: "mediaGrid"; anchors.fill: parent; browserModel: win.browserModel }
        })"),
        "GridScrollBench.qml", {{QStringLiteral("browserModel"), QVariant::fromValue(&model)}});
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    if (!window)
        return 1;
    auto* area = window->findChild<QQuickItem*>(QStringLiteral("mediaGrid"));
    auto* grid = area->property("view").value<QQuickItem*>();
    (void)QTest::qWaitFor([&] { return area->property("count").toInt() == total; }, 10000);
    const qint64 firstShowMs = clock.elapsed();
    // A picture of the first screen once its thumbnails are in, to look at.
    const QString screenshot = qEnvironmentVariable("GRID_BENCH_SCREENSHOT");
    if (!screenshot.isEmpty()) {
        QTest::qWait(2000);
        window->grabWindow().save(screenshot);
    }

    bench::DelegateCounter tiles(
        grid->property("contentItem").value<QQuickItem*>(),
        [](QQuickItem* item) { return item->property("identity").isValid(); });
    const double contentHeight = grid->property("contentHeight").toDouble();
    const double top = -grid->property("topMargin").toDouble();
    const double bottom = top + contentHeight + grid->property("topMargin").toDouble() +
                          grid->property("bottomMargin").toDouble() - grid->height();
    qint64 rssPeak = rssKiB();
    const auto sampleRss = [&] { rssPeak = qMax(rssPeak, rssKiB()); };

    // One scroll step per frame, as a wheel or a scroll bar drag would, from `from` to `to`.
    struct Run {
        bench::ScrollPass pass;
        qint64 requests = 0;
    };
    const auto scroll = [&](QQuickWindow* in, QQuickItem* view, bench::DelegateCounter& counter,
                            double from, double to, double by) {
        Run run;
        const qint64 requestsBefore = thumbnailRequests->load();
        run.pass = bench::scrollPass(in, view, counter, from, to, by, sampleRss);
        // Let the last thumbnails arrive.
        QTest::qWait(500);
        run.requests = thumbnailRequests->load() - requestsBefore;
        return run;
    };
    const auto report = [&](const char* what, const Run& run) {
        const bench::ScrollPass& pass = run.pass;
        const auto line = [](const char* name, const QList<double>& values) {
            double sum = 0;
            for (double v : values)
                sum += v;
            std::printf("    %s ms: mean %.2f, p50 %.2f, p95 %.2f, p99 %.2f, max %.2f\n", name,
                        values.isEmpty() ? 0.0 : sum / double(values.size()),
                        percentile(values, 0.5), percentile(values, 0.95), percentile(values, 0.99),
                        percentile(values, 1.0));
        };
        std::printf("  %s: %lld frames in %lld ms, CPU %.0f ms (all threads), %lld thumbnail "
                    "requests, tiles built %lld, destroyed %lld, shown at once %lld\n",
                    what, qint64(pass.intervals.size()), pass.ms, pass.processCpuMs, run.requests,
                    pass.built, pass.destroyed, pass.mostShown);
        line("frame interval", pass.intervals);
        line("frame work (main thread CPU)", pass.work);
    };
    // The fling, then reading speed in the middle of the listing: every tile gets its thumbnail,
    // more of them than the model's cache holds; then back up over the same rows.
    const auto passes = [&](QQuickWindow* in, QQuickItem* view, bench::DelegateCounter& counter) {
        const double middle = top + (bottom - top) / 2;
        const double span = 40 * view->property("cellHeight").toDouble();
        return std::array<Run, 3>{scroll(in, view, counter, top, bottom, step),
                                  scroll(in, view, counter, middle, middle + span, 12),
                                  scroll(in, view, counter, middle + span, middle, -12)};
    };

    const auto [whole, slowDown, slowUp] = passes(window, grid, tiles);
    const qint64 rssEnd = rssKiB();
    rssPeak = std::max(rssPeak, rssEnd);
    const QSGRendererInterface::GraphicsApi api = window->rendererInterface()->graphicsApi();
    const QSize gridSize(int(grid->width()), int(grid->height()));
    const QVariantMap geometry{{QStringLiteral("x"), grid->x()},
                               {QStringLiteral("width"), grid->width()},
                               {QStringLiteral("height"), grid->height()},
                               {QStringLiteral("topMargin"), grid->property("topMargin")},
                               {QStringLiteral("bottomMargin"), grid->property("bottomMargin")},
                               {QStringLiteral("cellWidth"), grid->property("cellWidth")},
                               {QStringLiteral("cellHeight"), grid->property("cellHeight")},
                               {QStringLiteral("cacheBuffer"), grid->property("cacheBuffer")},
                               {QStringLiteral("tileSide"), area->property("columnWidth")},
                               {QStringLiteral("total"), total}};
    const int columns = area->property("columns").toInt();
    root.reset();

    // The floor: a plain GridView of the same geometry and count, each delegate a picture decoded
    // beforehand and a caption, scrolled the same way in the same window size.
    QList<QImage> decoded;
    for (int i = 0; i < 64; ++i) {
        QImage image = QImage::fromData(thumbnailBytes()).convertToFormat(QImage::Format_RGB32);
        image.setPixel(i, i, qRgb(i, 0, 0)); // each one its own
        decoded.append(image);
    }
    engine.addImageProvider(QStringLiteral("floor"), new DecodedImages(decoded));
    // A floor's window, scrolled through the same passes; its view is the item named "floor", its
    // delegates the items with an `identity`.
    struct Floor {
        std::array<Run, 3> runs;
        QSize size;
        double content = 0;
    };
    const auto floorPasses = [&](const QByteArray& qml, const char* name,
                                 const QVariantMap& properties) -> std::optional<Floor> {
        std::unique_ptr<QObject> floorRoot = openWindow(engine, qml, name, properties);
        auto* floorWindow = qobject_cast<QQuickWindow*>(floorRoot.get());
        if (!floorWindow)
            return std::nullopt;
        auto* view = floorWindow->findChild<QQuickItem*>(QStringLiteral("floor"));
        bench::DelegateCounter delegates(
            view->property("contentItem").value<QQuickItem*>(),
            [](QQuickItem* item) { return item->property("identity").isValid(); });
        Floor floor{passes(floorWindow, view, delegates),
                    QSize(int(view->width()), int(view->height())),
                    view->property("contentHeight").toDouble()};
        return floor;
    };
    // The floor's tile: a picture and a caption, three items.
    const QByteArray floorDocument = QByteArrayLiteral(R"(
        import QtQuick
        import QtQuick.Window
        Window {
            id: window
            required property var geometry
            property int columns: 1
            component FloorTile: Item {
                required property int item
                width: window.geometry.cellWidth; height: window.geometry.cellHeight
                visible: item < window.geometry.total
                Image {
                    width: window.geometry.tileSide; height: width
                    fillMode: Image.PreserveAspectCrop
                    source: "image://floor/" + (parent.item % 64)
                }
                Text { y: window.geometry.tileSide + 4; text: "IMG_" + parent.item + ".jpg" }
            }
        )");
    const std::optional<Floor> gridFloor =
        floorPasses(floorDocument + QByteArrayLiteral(R"(
            GridView {
                objectName: "floor"
                x: geometry.x; width: geometry.width; height: geometry.height
                topMargin: geometry.topMargin; bottomMargin: geometry.bottomMargin
                cellWidth: geometry.cellWidth; cellHeight: geometry.cellHeight
                cacheBuffer: geometry.cacheBuffer
                reuseItems: true
                model: geometry.total
                delegate: FloorTile {
                    required property int index
                    property int identity: index
                    item: index
                }
            }
        })"),
                    "GridFloor.qml", {{QStringLiteral("geometry"), geometry}});
    // The same floor as a ListView of rows of tiles: Qt 6.4's GridView hands no delegate back to
    // its pool (it builds every tile that enters), its ListView does. What reuse would give.
    const std::optional<Floor> rowsFloor =
        floorPasses(floorDocument + QByteArrayLiteral(R"(
            ListView {
                objectName: "floor"
                readonly property real cellHeight: geometry.cellHeight
                x: geometry.x; width: geometry.width; height: geometry.height
                topMargin: geometry.topMargin; bottomMargin: geometry.bottomMargin
                cacheBuffer: geometry.cacheBuffer
                reuseItems: true
                model: Math.ceil(geometry.total / columns)
                delegate: Row {
                    id: row
                    required property int index
                    property int identity: index
                    Repeater {
                        model: columns
                        FloorTile {
                            required property int index
                            item: row.index * columns + index
                        }
                    }
                }
            }
        })"),
                    "RowsFloor.qml",
                    {{QStringLiteral("geometry"), geometry}, {QStringLiteral("columns"), columns}});
    if (!gridFloor || !rowsFloor)
        return 1;
    const auto& [floorWhole, floorDown, floorUp] = gridFloor->runs;
    const auto& [rowsWhole, rowsDown, rowsUp] = rowsFloor->runs;
    const QSize floorSize = gridFloor->size;
    const double floorContent = gridFloor->content;

    std::printf("grid_scroll_bench: %lld items, page size %d, platform %s, graphics %s, window "
                "880x650, %d cores\n",
                total, pageSize, qPrintable(QGuiApplication::platformName()),
                api == QSGRendererInterface::Software ? "software"
                : api == QSGRendererInterface::OpenGL ? "OpenGL"
                                                      : "other",
                QThread::idealThreadCount());
    std::printf("  listing through paging: %lld ms; decoding the same %lld pages alone: %.0f ms\n",
                listingMs, qint64(pageCount), decodeMs);
    std::printf("  first show: %lld ms, content height %.0f, columns %d, grid %dx%d\n", firstShowMs,
                contentHeight, columns, gridSize.width(), gridSize.height());
    report(qPrintable(QStringLiteral("top to bottom, %1 points a frame").arg(step)), whole);
    report("40 rows down at 12 points a frame", slowDown);
    report("the same rows back up", slowUp);
    std::printf("  floor (a plain GridView, %dx%d, content height %.0f, pre-decoded images):\n",
                floorSize.width(), floorSize.height(), floorContent);
    report(qPrintable(QStringLiteral("floor, top to bottom, %1 points a frame").arg(step)),
           floorWhole);
    report("floor, 40 rows down at 12 points a frame", floorDown);
    report("floor, the same rows back up", floorUp);
    std::printf("  the floor as a ListView of rows of %d tiles, reused (counts are rows):\n",
                columns);
    report(qPrintable(QStringLiteral("rows, top to bottom, %1 points a frame").arg(step)),
           rowsWhole);
    report("rows, 40 rows down at 12 points a frame", rowsDown);
    report("rows, the same rows back up", rowsUp);
    std::printf("  RSS KiB: start %lld, listed %lld, peak %lld, end %lld\n", rssStart, rssListed,
                rssPeak, rssEnd);

    // The rows of bench/run's table.
    // A row whose target is "-" is a reference, with no verdict.
    const auto row = [](const QString& figure, const QString& value, const QString& baseline,
                        const QString& ratio, const char* target, bool pass) {
        std::printf("TABLE\t%s\t%s\t%s\t%s\t%s\t%s\n", qPrintable(figure), qPrintable(value),
                    qPrintable(baseline), qPrintable(ratio), target,
                    std::strcmp(target, "-") == 0 ? "-"
                    : pass                        ? "PASS"
                                                  : "FAIL");
    };
    const double listingRatio = double(listingMs) / decodeMs;
    // bench/run takes the listing's row from run-listing-bench.sh, the best of fresh processes.
    if (qEnvironmentVariable("GRID_BENCH_LISTING_ROW") != QLatin1String("0"))
        row(QStringLiteral("listing %1 in %2 pages (one run)").arg(total).arg(pageCount),
            QStringLiteral("%1 ms").arg(listingMs),
            QStringLiteral("decode %1 ms").arg(decodeMs, 0, 'f', 0),
            QStringLiteral("%1x").arg(listingRatio, 0, 'f', 2), "<= 1.5x", listingRatio <= 1.5);
    const QList<double> slowIntervals = slowDown.pass.intervals + slowUp.pass.intervals;
    const QList<double> slowWork = slowDown.pass.work + slowUp.pass.work;
    const QList<double> floorSlowWork = floorDown.pass.work + floorUp.pass.work;
    const auto againstFloor = [&](const QString& figure, double value, double floor,
                                  const char* unit, double most, const char* target) {
        row(figure, QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(unit),
            QStringLiteral("floor %1 %2").arg(floor, 0, 'f', 1).arg(unit),
            QStringLiteral("%1x").arg(value / floor, 0, 'f', 2), target, value <= most * floor);
    };
    const auto against60Hz = [&](const QString& figure, double ms, double most,
                                 const char* target) {
        row(figure, QStringLiteral("%1 ms").arg(ms, 0, 'f', 1), QStringLiteral("60 Hz: 16.7 ms"),
            QStringLiteral("%1x").arg(ms / 16.7, 0, 'f', 2), target, ms <= most);
    };
    const QString fling = QStringLiteral("fling %1 pt/frame").arg(step);
    against60Hz(fling + QStringLiteral(", frame interval p95"),
                percentile(whole.pass.intervals, 0.95), 16.7, "<= 16.7 ms");
    againstFloor(fling + QStringLiteral(", frame work p95 (main thread CPU)"),
                 percentile(whole.pass.work, 0.95), percentile(floorWhole.pass.work, 0.95), "ms", 2,
                 "<= 2x floor");
    againstFloor(fling + QStringLiteral(", CPU of the pass (all threads)"),
                 whole.pass.processCpuMs / 1000, floorWhole.pass.processCpuMs / 1000, "s", 2.5,
                 "<= 2.5x floor");
    // A grid that reuses its tiles builds about what it shows at once, however far it goes.
    row(fling + QStringLiteral(", tiles built / destroyed"),
        QStringLiteral("%1 / %2").arg(whole.pass.built).arg(whole.pass.destroyed),
        QStringLiteral("floor %1 / %2").arg(floorWhole.pass.built).arg(floorWhole.pass.destroyed),
        QStringLiteral("%1x shown")
            .arg(double(whole.pass.built) / double(qMax<qint64>(1, whole.pass.mostShown)), 0, 'f',
                 1),
        "<= 2x shown", whole.pass.built <= 2 * qMax<qint64>(1, whole.pass.mostShown));
    // Reference rows, no verdict: the floor as a ListView of rows, which reuses its delegates.
    row(fling + QStringLiteral(", rows floor: frame work p95 / CPU of the pass"),
        QStringLiteral("%1 ms / %2 s")
            .arg(percentile(rowsWhole.pass.work, 0.95), 0, 'f', 1)
            .arg(rowsWhole.pass.processCpuMs / 1000, 0, 'f', 1),
        QStringLiteral("floor %1 ms / %2 s")
            .arg(percentile(floorWhole.pass.work, 0.95), 0, 'f', 1)
            .arg(floorWhole.pass.processCpuMs / 1000, 0, 'f', 1),
        QStringLiteral("%1x / %2x")
            .arg(percentile(rowsWhole.pass.work, 0.95) / percentile(floorWhole.pass.work, 0.95), 0,
                 'f', 2)
            .arg(rowsWhole.pass.processCpuMs / floorWhole.pass.processCpuMs, 0, 'f', 2),
        "-", false);
    row(fling + QStringLiteral(", rows floor: tiles built"),
        QStringLiteral("%1").arg(rowsWhole.pass.built * columns),
        QStringLiteral("floor %1").arg(floorWhole.pass.built),
        QStringLiteral("%1x shown")
            .arg(double(rowsWhole.pass.built) / double(qMax<qint64>(1, rowsWhole.pass.mostShown)),
                 0, 'f', 1),
        "-", false);
    against60Hz(QStringLiteral("slow scroll 12 pt/frame, frame interval p95"),
                percentile(slowIntervals, 0.95), 16.7, "<= 16.7 ms");
    againstFloor(QStringLiteral("slow scroll 12 pt/frame, frame work p95 (main thread CPU)"),
                 percentile(slowWork, 0.95), percentile(floorSlowWork, 0.95), "ms", 1.5,
                 "<= 1.5x floor");
    const double worst =
        std::max(percentile(slowIntervals, 1.0), percentile(whole.pass.intervals, 1.0));
    against60Hz(QStringLiteral("slowest frame interval of both"), worst, 100, "<= 100 ms");
    const qint64 bareKiB = qEnvironmentVariable("GRID_BENCH_BASELINE_RSS_KIB").toLongLong();
    if (bareKiB > 0) {
        const double extra = double(rssPeak - bareKiB) / 1024.0;
        row(QStringLiteral("memory, %1 listed and scrolled (peak RSS)").arg(total),
            QStringLiteral("%1 MiB").arg(double(rssPeak) / 1024.0, 0, 'f', 1),
            QStringLiteral("bare %1 MiB").arg(double(bareKiB) / 1024.0, 0, 'f', 1),
            QStringLiteral("+%1 MiB").arg(extra, 0, 'f', 1), "<= +150 MiB", extra <= 150);
    }
    return 0;
}
