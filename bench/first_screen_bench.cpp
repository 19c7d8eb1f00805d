// The time from Connect to the first screen of thumbnails: the real model and main window
// (offscreen, software rendering) pair with a running phone (the simulator), list the first page
// and show the thumbnails of the first 25 tiles; measured until the frame that shows them. The
// baseline is curl doing the same work: pairing, the first page and the same 25 thumbnails, 4 at a
// time. Run it through bench/run-first-screen-bench.sh.

#include "BenchSupport.h"
#include "PhoneOptions.h"
#include "QuietSeams.h"

#include "model/BrowserModel.h"
#include "model/MediaListing.h"
#include "model/PhoneSession.h"
#include "protocol/PhoneDiscovery.h"
#include "store/OriginalStore.h"
#include "ui/MainWindow.h"

#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QJsonArray>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int tiles = 25;
// Five columns of five rows of tiles: the first screen of a window this size.
constexpr QSize windowSize(880, 1150);

using Options = bench::PhoneOptions;

Options parse(const QCoreApplication& app) {
    QCommandLineParser parser;
    bench::addPhoneOptions(parser, 5);
    parser.process(app);
    return bench::phoneOptions(parser);
}

// Tiles of the grid inside the window that show their thumbnail (delegates are found through
// the visual tree: they have no QObject parent).
int tilesShown(const QQuickItem* item, const QRectF& view) {
    int shown = 0;
    for (const QQuickItem* child : item->childItems()) {
        if (!child->isVisible())
            continue;
        if (child->property("hasImage").toBool())
            shown += view.intersects(child->mapRectToScene(child->boundingRect())) ? 1 : 0;
        else
            shown += tilesShown(child, view);
    }
    return shown;
}

int tilesShown(QQuickWindow& window) {
    return tilesShown(window.contentItem(), QRectF(QPointF(0, 0), QSizeF(window.size())));
}

// One Connect, in a new model and window: milliseconds until the frame showing 25 thumbnails.
std::optional<double> appRun(const Options& o) {
    QSettings().clear();
    QTemporaryDir downloads;
    BrowserModel model(std::make_unique<OriginalStore>(downloads.path()),
                       std::make_unique<PhoneDiscovery>(std::make_unique<bench::NoDiscovery>()),
                       std::make_unique<bench::NoFileManager>(),
                       std::make_unique<bench::NoClipboard>());
    bool shown = false;
    QElapsedTimer clock;
    std::optional<double> ms;
    const bool trace = qEnvironmentVariableIsSet("FIRST_SCREEN_TRACE");
    QQmlApplicationEngine engine;
    QQuickWindow* window = loadMainWindow(engine, model);
    if (!window)
        return std::nullopt;
    window->resize(windowSize);
    model.select(o.phone);
    if (!QTest::qWaitForWindowExposed(window))
        return std::nullopt;
    QTest::qWait(200);

    // Ended by the frame that counts: QTest::qWaitFor would sleep 10 ms between its passes over
    // the events, and every reply and frame would wait for it.
    QEventLoop loop;
    QObject::connect(model.session(), &PhoneSession::pairedChanged, window, [&] {
        if (trace)
            std::printf("    %7.1f ms paired, its views built\n",
                        double(clock.nsecsElapsed()) / 1e6);
    });
    QObject::connect(model.media(), &MediaListing::itemsChanged, window, [&] {
        if (trace)
            std::printf("    %7.1f ms %lld items\n", double(clock.nsecsElapsed()) / 1e6,
                        qint64(model.media()->items().size()));
    });
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (trace)
            std::printf("    %7.1f ms frame, %d thumbnails shown\n",
                        double(clock.nsecsElapsed()) / 1e6, tilesShown(*window));
        // The frame after the one that found them all: that one drew them.
        if (shown && !ms) {
            ms = double(clock.nsecsElapsed()) / 1e6;
            loop.quit();
        } else if (!shown && tilesShown(*window) >= tiles)
            shown = true, window->update();
    });
    clock.start();
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    model.session()->pair(o.code);
    loop.exec();
    if (!ms)
        bench::note(QStringLiteral("the app showed %1 thumbnails (%2)")
                        .arg(tilesShown(*window))
                        .arg(model.session()->message()));
    return ms;
}

// curl: pairing, the first page and its first 25 thumbnails 4 at a time, three processes.
std::optional<double> curlRun(const Options& o) {
    const QString base = QStringLiteral("https://127.0.0.1:%1").arg(o.phone.port);
    QElapsedTimer clock;
    clock.start();
    const QString token = bench::curlPair(base, o.code);
    if (token.isEmpty())
        return std::nullopt;
    const QString auth = QStringLiteral("Authorization: Bearer ") + token;
    const bench::ProcessRun page =
        bench::runProcess(QStringLiteral("curl"),
                          {QStringLiteral("-k"), QStringLiteral("-s"), QStringLiteral("--http1.1"),
                           QStringLiteral("-H"), auth, base + QStringLiteral("/v1/media")});
    const QJsonArray items =
        QJsonDocument::fromJson(page.output).object().value(QLatin1String("items")).toArray();
    if (!page.ok || items.size() < tiles)
        return std::nullopt;
    const QString config = QDir(o.work).filePath(QStringLiteral("first-screen.curl"));
    {
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return std::nullopt;
        QTextStream out(&file);
        for (int i = 0; i < tiles; ++i)
            out << "url = \"" << base << "/v1/media/"
                << items.at(i).toObject().value(QLatin1String("id")).toInteger()
                << "/thumbnail\"\noutput = \"/dev/null\"\n";
    }
    const bench::ProcessRun thumbnails =
        bench::runProcess(QStringLiteral("curl"),
                          {QStringLiteral("-k"), QStringLiteral("-s"), QStringLiteral("--http1.1"),
                           QStringLiteral("-Z"), QStringLiteral("--parallel-max"),
                           QStringLiteral("4"), QStringLiteral("-H"), auth, QStringLiteral("-w"),
                           QStringLiteral("%{http_code}\\n"), QStringLiteral("-K"), config});
    if (!thumbnails.ok || thumbnails.output.count("200") != tiles)
        return std::nullopt;
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("OrrilaBench"));
    QGuiApplication::setApplicationName(QStringLiteral("FirstScreenBench"));
    const Options o = parse(app);
    if (o.phone.port <= 0 || o.code.isEmpty() || o.work.isEmpty()) {
        std::fprintf(stderr, "first_screen_bench: --port, --fingerprint, --id, --code and --work "
                             "are needed\n");
        return 2;
    }
    double appBest = 0;
    double curlBest = 0;
    // Each run's time over the curl run just before it, as well as the best of each side.
    std::vector<double> ratios;
    for (int i = 0; i < o.runs; ++i) {
        const std::optional<double> curl = curlRun(o);
        const std::optional<double> own = appRun(o);
        if (!curl || !own) {
            bench::note(QStringLiteral("run %1 failed").arg(i + 1));
            return 2;
        }
        bench::note(QStringLiteral("run %1: Connect to %2 thumbnails shown %3 ms; curl %4 ms")
                        .arg(i + 1)
                        .arg(tiles)
                        .arg(*own, 0, 'f', 1)
                        .arg(*curl, 0, 'f', 1));
        ratios.push_back(*own / *curl);
        appBest = i == 0 ? *own : std::min(appBest, *own);
        curlBest = i == 0 ? *curl : std::min(curlBest, *curl);
    }
    const double ratio = appBest / curlBest;
    bench::note(QStringLiteral("median of the %1 pairs' ratios: %2x")
                    .arg(ratios.size())
                    .arg(bench::median(ratios), 0, 'f', 2));
    bench::tableRow(
        QStringLiteral("Connect to first %1 thumbnails (best of %2)").arg(tiles).arg(o.runs),
        QStringLiteral("%1 ms").arg(appBest, 0, 'f', 0),
        QStringLiteral("curl %1 ms").arg(curlBest, 0, 'f', 0),
        QStringLiteral("%1x").arg(ratio, 0, 'f', 2), QStringLiteral("<= 1.3x"), ratio <= 1.3);
    return ratio <= 1.3 ? 0 : 1;
}
