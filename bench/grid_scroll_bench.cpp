// Lists 100,000 items from a phone on loopback through the real model's paging, shows the real
// media grid in a window (offscreen, or X under xvfb-run) and scrolls it from top to bottom,
// reporting frame times, built tiles, thumbnail requests and resident memory. The listing is timed
// against decoding the same page bodies alone. GRID_BENCH_BASELINE_RSS_KIB, the resident size of a
// bare window with the same renderer, turns the memory into a row of bench/run's table. The phone
// runs in a child process.
//
//   grid_scroll_bench [items] [pageSize] [scrollStep]

#include "QuietSeams.h"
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
#include <atomic>
#include <cstdio>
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

double percentile(QList<double> values, double p) {
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(qMin(values.size() - 1, qsizetype(p * double(values.size() - 1) + 0.5)));
}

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
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import QtQuick.Window
        import Orrila
        Window {
            id: win
            required property BrowserModel browserModel
            MediaGrid { objectName: "mediaGrid"; anchors.fill: parent; browserModel: win.browserModel }
        })",
                      QUrl(QStringLiteral("qrc:/harness/GridScrollBench.qml")));
    clock.restart();
    std::unique_ptr<QObject> root(component.createWithInitialProperties(
        {{QStringLiteral("browserModel"), QVariant::fromValue(&model)},
         {QStringLiteral("width"), 880},
         {QStringLiteral("height"), 650}}));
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
        const qint64 requestsBefore = thumbnailRequests->load();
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
        run.requests = thumbnailRequests->load() - requestsBefore;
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
    rssPeak = std::max({rssPeak, rssAfterWhole, rssEnd});

    const QSGRendererInterface::GraphicsApi api = window->rendererInterface()->graphicsApi();
    std::printf("grid_scroll_bench: %lld items, page size %d, platform %s, graphics %s, window "
                "880x650\n",
                total, pageSize, qPrintable(QGuiApplication::platformName()),
                api == QSGRendererInterface::Software ? "software"
                : api == QSGRendererInterface::OpenGL ? "OpenGL"
                                                      : "other");
    std::printf("  listing through paging: %lld ms; decoding the same %lld pages alone: %.0f ms\n",
                listingMs, qint64(pageCount), decodeMs);
    std::printf("  first show: %lld ms, content height %.0f, columns %d\n", firstShowMs,
                contentHeight, area->property("columns").toInt());
    report(qPrintable(QStringLiteral("top to bottom, %1 points a frame").arg(step)), whole);
    report("40 rows down at 12 points a frame", slowDown);
    report("the same rows back up", slowUp);
    std::printf("  tiles built at once (max seen): %lld\n", maxTiles);
    std::printf("  RSS KiB: start %lld, listed %lld, after top to bottom %lld, peak %lld, end "
                "%lld\n",
                rssStart, rssListed, rssAfterWhole, rssPeak, rssEnd);

    // The rows of bench/run's table.
    const auto row = [](const QString& figure, const QString& value, const QString& baseline,
                        const QString& ratio, const char* target, bool pass) {
        std::printf("TABLE\t%s\t%s\t%s\t%s\t%s\t%s\n", qPrintable(figure), qPrintable(value),
                    qPrintable(baseline), qPrintable(ratio), target, pass ? "PASS" : "FAIL");
    };
    const double listingRatio = double(listingMs) / decodeMs;
    // bench/run takes the listing's row from run-listing-bench.sh, the best of fresh processes.
    if (qEnvironmentVariable("GRID_BENCH_LISTING_ROW") != QLatin1String("0"))
        row(QStringLiteral("listing %1 in %2 pages (one run)").arg(total).arg(pageCount),
            QStringLiteral("%1 ms").arg(listingMs),
            QStringLiteral("decode %1 ms").arg(decodeMs, 0, 'f', 0),
            QStringLiteral("%1x").arg(listingRatio, 0, 'f', 2), "<= 1.5x", listingRatio <= 1.5);
    QList<double> slow = slowDown.frames + slowUp.frames;
    const double slowP95 = percentile(slow, 0.95);
    const double flingP95 = percentile(whole.frames, 0.95);
    const double worst = std::max(percentile(slow, 1.0), percentile(whole.frames, 1.0));
    row(QStringLiteral("slow scroll, 12 pt/frame, p95"),
        QStringLiteral("%1 ms").arg(slowP95, 0, 'f', 1), QStringLiteral("60 Hz: 16.7 ms"),
        QStringLiteral("%1x").arg(slowP95 / 16.7, 0, 'f', 2), "<= 16.7 ms", slowP95 <= 16.7);
    row(QStringLiteral("fling, %1 pt/frame top to bottom, p95").arg(step),
        QStringLiteral("%1 ms").arg(flingP95, 0, 'f', 1), QStringLiteral("60 Hz: 16.7 ms"),
        QStringLiteral("%1x").arg(flingP95 / 16.7, 0, 'f', 2), "<= 33 ms", flingP95 <= 33);
    row(QStringLiteral("slowest frame of both"), QStringLiteral("%1 ms").arg(worst, 0, 'f', 1),
        QStringLiteral("60 Hz: 16.7 ms"), QStringLiteral("%1x").arg(worst / 16.7, 0, 'f', 2),
        "<= 100 ms", worst <= 100);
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
