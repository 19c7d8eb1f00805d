// Batches of originals from a running phone (the simulator). Run it through
// bench/run-batch-download-bench.sh.
//
// --many: every listed item (many small originals) as one batch through the model (selection,
// BatchDownload, Originals::localFile, the store and its index) against one curl process
// fetching the same URLs with --parallel-max 4 into files.
// --progress: the largest listed item through PhoneClient::download with the progress a batch
// shows (byte reports turned into the footer's line) against the same download without it,
// alternating, best of the runs.

#include "BenchSupport.h"
#include "PhoneListing.h"
#include "PhoneOptions.h"
#include "QuietSeams.h"

#include "model/BrowserModel.h"
#include "model/TransferText.h"
#include "protocol/Errors.h"
#include "protocol/PhoneClient.h"
#include "protocol/PhoneDiscovery.h"
#include "store/OriginalStore.h"
#include "store/PartFile.h"

#include <QCommandLineParser>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

// Adds this program's mode and its two pass limits to the shared phone options. parse() changes
// only the mode; no command-line option touches the limits, so a new target is set here.
struct Options : bench::PhoneOptions {
    bool many = true;
    // Highest batch time allowed, as a multiple of curl's best time with four connections.
    double maxManyRatio = 1.2;
    // A fraction, not a percentage: 0.02 lets the download with progress take 2% longer. It is
    // multiplied by 100 only for printing.
    double maxProgressCost = 0.02;
};

Options parse(const QCoreApplication& app) {
    QCommandLineParser parser;
    bench::addPhoneOptions(parser, 3);
    parser.addOptions({
        {QStringLiteral("progress"),
         QStringLiteral("Measure the largest item with and without progress instead.")},
    });
    // Has to run before any value is read. It also ends the program itself on --help or on an
    // option it does not know.
    parser.process(app);
    Options o;
    // Assigns only the base part, so the limits declared in Options keep their defaults.
    static_cast<bench::PhoneOptions&>(o) = bench::phoneOptions(parser);
    o.many = !parser.isSet(QStringLiteral("progress"));
    return o;
}

// Polls `done` every 5 ms while the event loop keeps running, so a measured wait can end a few
// milliseconds late. The predicate is tested once more after the loop, so one that turns true
// right at the deadline still counts. `done` is held by reference: await the task in the
// expression that creates it, or the temporary std::function is gone when the coroutine resumes.
QCoro::Task<void> until(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    if (!done())
        throw FileError(QStringLiteral("timed out"));
}

// One curl process, -Z --parallel-max `parallel`, every URL into its own file.
std::optional<double> curlRun(const Options& o, const QString& token, const QList<Media>& items,
                              int parallel) {
    // Emptied before each run, so every transfer creates its file anew and nothing is left from an
    // earlier round.
    const QString out = QDir(o.work).filePath(QStringLiteral("curl-out"));
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    const QString config = QDir(o.work).filePath(QStringLiteral("originals.curl"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return std::nullopt;
    // Writes curl's config format, one url line and one output line per item. Item 42 gets a URL
    // ending in /v1/media/42/original and a file named 42 in curl-out.
    QTextStream stream(&file);
    for (const Media& item : items)
        stream << "url = \"https://127.0.0.1:" << o.phone.port << "/v1/media/" << item.id
               << "/original\"\noutput = \"" << QDir(out).filePath(QString::number(item.id))
               << "\"\n";
    // curl reads the list from disk as a separate process, so the buffered text must be in the
    // file before it starts.
    stream.flush();
    file.close();
    // The bodies go to the output files, which leaves stdout to the -w text: one HTTP status per
    // transfer. The time returned is that of the whole process, its start included.
    const bench::ProcessRun run = bench::runProcess(
        QStringLiteral("curl"),
        {QStringLiteral("-k"), QStringLiteral("-s"), QStringLiteral("--http1.1"),
         QStringLiteral("-Z"), QStringLiteral("--parallel-max"), QString::number(parallel),
         QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ") + token,
         QStringLiteral("-w"), QStringLiteral("%{http_code}\\n"), QStringLiteral("-K"), config},
        600000);
    // Trimming drops the last newline, which would otherwise add an empty entry. Output of 200,
    // 200 and 404 for three items gives a count of 2, and the run is rejected.
    const QList<QByteArray> codes = run.output.trimmed().split('\n');
    const auto good = std::count(codes.cbegin(), codes.cend(), QByteArray("200"));
    // The exit code is not enough: without --fail, curl also exits with 0 when the server answers
    // with an HTTP error.
    if (!run.ok || good != items.size()) {
        bench::note(QStringLiteral("curl: %1 of %2 came back").arg(good).arg(items.size()));
        return std::nullopt;
    }
    return run.seconds;
}

// Returns 0 when the batch meets the target, 1 when it is too slow, and 2 when there is no valid
// measurement.
QCoro::Task<int> runMany(const Options& o) {
    const QString destination = QDir(o.work).filePath(QStringLiteral("Downloads/Orrila"));
    QDir().mkpath(destination);
    BrowserModel model(std::make_unique<OriginalStore>(destination),
                       std::make_unique<PhoneDiscovery>(std::make_unique<bench::NoDiscovery>()),
                       std::make_unique<bench::NoFileManager>(),
                       std::make_unique<bench::NoClipboard>());
    model.select(o.phone);
    model.session()->pair(o.code);
    // pair() gives no result here, so the session's state is watched instead. If pairing does not
    // succeed within 60 s, until() throws and the benchmark ends.
    co_await until([&] { return model.session()->paired() && !model.session()->busy(); }, 60000);
    // Each page is waited out before more() is asked again, so the list is complete before its
    // items and bytes are counted.
    while (model.media()->more()) {
        model.media()->loadPage();
        co_await until([&] { return !model.session()->busy(); }, 60000);
    }
    const QList<Media> items = model.media()->items();
    // The exact total that receivedBytes() must reach in each round.
    qint64 bytes = 0;
    QSet<qint64> ids;
    for (const Media& item : items) {
        bytes += item.size;
        ids.insert(item.id);
    }
    std::printf("%lld originals, %.1f MiB in all\n", static_cast<long long>(items.size()),
                bench::mib(bytes));
    const QString token =
        bench::curlPair(QStringLiteral("https://127.0.0.1:%1").arg(o.phone.port), o.code);
    if (token.isEmpty())
        co_return 2;

    double curlBest = 0;
    double curl2Best = 0;
    double ownBest = 0;
    // Every round runs both curl variants and then the batch, so a slow spell of the machine is
    // less likely to hit one side only.
    for (int i = 0; i < o.runs; ++i) {
        const std::optional<double> curl = curlRun(o, token, items, 4);
        // A reference: the two connections the client lets originals have, so that thumbnails and
        // the user's requests keep theirs.
        const std::optional<double> curl2 = curlRun(o, token, items, 2);
        if (!curl || !curl2)
            co_return 2;
        QDir(QDir(o.work).filePath(QStringLiteral("curl-out"))).removeRecursively();

        // Gone from disk, so the batch fetches every one again.
        for (const QFileInfo& info : QDir(destination).entryInfoList(QDir::Files))
            QFile::remove(info.filePath());
        // Selecting happens before the clock starts; only the download itself is timed.
        model.selection()->selectAll(QList<qint64>(ids.cbegin(), ids.cend()));
        QElapsedTimer clock;
        clock.start();
        model.batch()->downloadSelection();
        // Relies on running() being true as soon as downloadSelection() returns. Otherwise the
        // wait would end at once, and the check of files and bytes below would reject the round.
        co_await until([&] { return !model.batch()->running(); }, 600000);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        const qsizetype saved =
            QDir(destination).entryList(QDir::Files | QDir::NoDotAndDotDot).size();
        // A batch that skipped or cut short a file would look fast, so both counts must match
        // exactly. The byte total is compared with one full listing, so receivedBytes() has to
        // start from zero for each batch.
        if (saved != items.size() || model.batch()->receivedBytes() != bytes) {
            bench::note(QStringLiteral("batch: %1 of %2 files, %3 of %4 bytes")
                            .arg(saved)
                            .arg(items.size())
                            .arg(model.batch()->receivedBytes())
                            .arg(bytes));
            co_return 2;
        }
        bench::note(QStringLiteral("run %1: curl --parallel-max 4 %2 s, --parallel-max 2 %3 s, "
                                   "batch %4 s")
                        .arg(i + 1)
                        .arg(*curl, 0, 'f', 3)
                        .arg(*curl2, 0, 'f', 3)
                        .arg(seconds, 0, 'f', 3));
        // The first round seeds each best time, since the initial 0 would win every std::min.
        // Times of 2.0, 1.8 and 1.9 s leave 1.8.
        curlBest = i == 0 ? *curl : std::min(curlBest, *curl);
        curl2Best = i == 0 ? *curl2 : std::min(curl2Best, *curl2);
        ownBest = i == 0 ? seconds : std::min(ownBest, seconds);
    }
    // Below 1 the batch beat curl. With 1.1 s against 1.0 s the ratio is 1.1 and passes; 1.3 s
    // would fail.
    const double ratio = ownBest / curlBest;
    bench::verdict("batch.many_time_ratio", ratio <= o.maxManyRatio,
                   QStringLiteral("%1 originals: batch %2 s vs curl --parallel-max 4 %3 s = %4x "
                                  "(target <= %5x)")
                       .arg(items.size())
                       .arg(ownBest, 0, 'f', 3)
                       .arg(curlBest, 0, 'f', 3)
                       .arg(ratio, 0, 'f', 3)
                       .arg(o.maxManyRatio));
    bench::tableRow(
        QStringLiteral("%1 originals as one batch (best of %2)").arg(items.size()).arg(o.runs),
        QStringLiteral("%1 s").arg(ownBest, 0, 'f', 3),
        QStringLiteral("curl -Z 4: %1 s").arg(curlBest, 0, 'f', 3),
        QStringLiteral("%1x").arg(ratio, 0, 'f', 2),
        QStringLiteral("<= %1x").arg(o.maxManyRatio, 0, 'f', 1), ratio <= o.maxManyRatio);
    // The "-" target marks this row as a reference, so tableRow() ignores the final `false`.
    bench::tableRow(QStringLiteral("%1 originals as one batch vs 2 connections (best of %2)")
                        .arg(items.size())
                        .arg(o.runs),
                    QStringLiteral("%1 s").arg(ownBest, 0, 'f', 3),
                    QStringLiteral("curl -Z 2: %1 s").arg(curl2Best, 0, 'f', 3),
                    QStringLiteral("%1x").arg(ownBest / curl2Best, 0, 'f', 2), QStringLiteral("-"),
                    false);
    co_return ratio <= o.maxManyRatio ? 0 : 1;
}

QCoro::Task<int> runProgress(const Options& o) {
    PhoneClient client(o.phone);
    co_await client.pair(o.code);
    Media media;
    // The strict comparison keeps the first of several items that share the largest size.
    for (const Media& item : co_await bench::listAll(client))
        if (item.size > media.size)
            media = item;
    if (media.size <= 0)
        co_return 2;
    std::printf("Original %s: %.1f MiB\n", qPrintable(media.name), bench::mib(media.size));
    const QString folder = QDir(o.work).filePath(QStringLiteral("Downloads/Orrila"));
    QDir().mkpath(folder);

    double plainBest = 0;
    double shownBest = 0;
    double plainCpu = 0;
    double shownCpu = 0;
    // Two passes per run: with three runs, i goes from 0 to 5, even passes are plain, odd ones
    // show progress, and i / 2 + 1 numbers the pairs 1 to 3.
    for (int i = 0; i < o.runs * 2; ++i) {
        // Alternating, so both sides see the same drift of the machine's load.
        const bool shown = i % 2 == 1;
        int reports = 0;
        QString line;
        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = bench::cpuSeconds();
        PhoneClient::Progress progress;
        // On plain passes the callback stays empty. On the others it captures this iteration's
        // locals by reference, which holds because the download is awaited before they go out of
        // scope.
        if (shown)
            progress = [&](qint64 written) {
                ++reports;
                // The speed shown is the average since the start; the check on `seconds` avoids
                // dividing by zero on a very early report.
                const double seconds = double(clock.nsecsElapsed()) / 1e9;
                line = TransferText::batchLine(1, 1, written, media.size,
                                               seconds > 0 ? written / seconds : 0.0);
            };
        // Kept in an optional so that reset() can destroy it after both readings are taken,
        // leaving its cleanup out of the figures.
        std::optional<PartFile> part(std::in_place, folder);
        co_await client.download(media, part->descriptor(), {}, std::move(progress));
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        // Covers all threads of this process, user and system time together.
        const double cpu = bench::cpuSeconds() - cpuBefore;
        part.reset();
        bench::note(
            QStringLiteral("%1 run %2: %3 s, %4 MB/s, CPU %5 s%6")
                .arg(shown ? QStringLiteral("with progress   ")
                           : QStringLiteral("without progress"))
                .arg(i / 2 + 1)
                .arg(seconds, 0, 'f', 3)
                .arg(bench::megabytesPerSecond(media.size, seconds), 0, 'f', 1)
                .arg(cpu, 0, 'f', 3)
                .arg(shown ? QStringLiteral(", %1 reports, last \"%2\"").arg(reports).arg(line)
                           : QString()));
        // The reference picks the side this pass belongs to. Passes 0 and 1 are the first of their
        // sides, so i < 2 seeds each best.
        double& best = shown ? shownBest : plainBest;
        best = i < 2 ? seconds : std::min(best, seconds);
        double& leastCpu = shown ? shownCpu : plainCpu;
        leastCpu = i < 2 ? cpu : std::min(leastCpu, cpu);
    }
    // 1.01 s against 1.00 s gives 0.01, or 1% slower. The value is negative when the passes with
    // progress were faster, which also passes.
    const double cost = shownBest / plainBest - 1;
    // Steadier than the clocks on a loaded machine: the work the program did.
    bench::note(QStringLiteral("CPU (least of the runs): with progress %1 s, without %2 s = %3%")
                    .arg(shownCpu, 0, 'f', 3)
                    .arg(plainCpu, 0, 'f', 3)
                    .arg((shownCpu / plainCpu - 1) * 100, 0, 'f', 2));
    // Judged by wall-clock time alone; the CPU figures above are only printed.
    bench::verdict("batch.progress_cost", cost <= o.maxProgressCost,
                   QStringLiteral("%1 MB/s with progress vs %2 MB/s without = %3% slower "
                                  "(target <= %4%)")
                       .arg(bench::megabytesPerSecond(media.size, shownBest), 0, 'f', 1)
                       .arg(bench::megabytesPerSecond(media.size, plainBest), 0, 'f', 1)
                       .arg(cost * 100, 0, 'f', 2)
                       .arg(o.maxProgressCost * 100, 0, 'f', 0));
    bench::tableRow(
        QStringLiteral("an original with progress shown (best of %1)").arg(o.runs),
        QStringLiteral("%1 MB/s").arg(bench::megabytesPerSecond(media.size, shownBest), 0, 'f', 1),
        QStringLiteral("no progress: %1 MB/s")
            .arg(bench::megabytesPerSecond(media.size, plainBest), 0, 'f', 1),
        QStringLiteral("%1% slower").arg(cost * 100, 0, 'f', 2),
        QStringLiteral("<= %1% slower").arg(o.maxProgressCost * 100, 0, 'f', 0),
        cost <= o.maxProgressCost);
    co_return cost <= o.maxProgressCost ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // Must come before the application object, which picks its platform plugin while being
    // constructed. A platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Redirects Qt's standard locations to test folders, before anything that might look them up
    // is created.
    QStandardPaths::setTestModeEnabled(true);
    const Options options = parse(app);
    // Both coroutines hold `options` by reference. exitCodeOf() blocks until the task is done, so
    // the object in main() outlives them.
    return bench::exitCodeOf("batch_download_bench",
                             options.many ? runMany(options) : runProgress(options));
}
