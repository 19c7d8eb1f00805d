// Fetches every thumbnail a running phone (the simulator) lists, all at once, with curl's
// parallel mode and with concurrent PhoneClient::thumbnail calls through the client's 4-request
// gate, and compares the times. Run it through bench/run-thumbnail-bench.sh.

#include "BenchSupport.h"
#include "PhoneListing.h"
#include "PhoneOptions.h"

#include "protocol/Errors.h"
#include "protocol/PhoneClient.h"
#include "protocol/ThumbnailDecoder.h"

#include <QCommandLineParser>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

namespace {

// Compares the two fetchers in rounds over one list of media. run lists the items, pairs curl, has
// writeConfig write two request files, and warms the phone with a curl run whose saved files
// decodeAll then times. Each round then takes curl at 4, curl at its default and clientRun, in
// that order. Time is judged by the median of the per-round ratios, CPU by the least figure of
// each side. A curl or client run that comes back incomplete yields an empty optional, which ends
// the benchmark with 2 instead of entering the figures.
struct Options : bench::PhoneOptions {
    double maxRatio = 1.0;
};

Options parse(const QCoreApplication& app) {
    QCommandLineParser parser;
    bench::addPhoneOptions(parser, 3);
    parser.process(app);
    Options o;
    // The assignment goes through the base reference, so it replaces only the inherited part and
    // maxRatio keeps its default of 1.0.
    static_cast<bench::PhoneOptions&>(o) = bench::phoneOptions(parser);
    return o;
}

// One curl process fetching every thumbnail; `parallel` 0 keeps curl's default (50).
std::optional<double> curlRun(const QString& config, const QString& token, int parallel,
                              qsizetype expected) {
    // The config sends each body to a file or to /dev/null, so standard output carries nothing but
    // the -w text: one status per line. The doubled backslash reaches curl as a backslash and an
    // n, which curl itself turns into the line break.
    QStringList arguments{
        QStringLiteral("-k"),        QStringLiteral("-s"),
        QStringLiteral("--http1.1"), QStringLiteral("-Z"),
        QStringLiteral("-H"),        QStringLiteral("Authorization: Bearer ") + token,
        QStringLiteral("-w"),        QStringLiteral("%{http_code}\\n"),
        QStringLiteral("-K"),        config};
    if (parallel > 0)
        arguments << QStringLiteral("--parallel-max") << QString::number(parallel);
    const bench::ProcessRun run = bench::runProcess(QStringLiteral("curl"), arguments, 600000);
    const QList<QByteArray> codes = run.output.trimmed().split('\n');
    const auto good = std::count(codes.cbegin(), codes.cend(), QByteArray("200"));
    // A partial run would look fast, so its time is dropped. With 100 expected and one answer of
    // 404, good is 99 and the result is nullopt, even if curl itself ended well.
    if (!run.ok || good != expected) {
        bench::note(QStringLiteral("curl: %1 of %2 thumbnails came back (%3)")
                        .arg(good)
                        .arg(expected)
                        .arg(QString::fromUtf8(run.errors)));
        return std::nullopt;
    }
    return run.seconds;
}

bool writeConfig(const QString& path, const QString& base, const QList<Media>& items,
                 const QString& outputDir) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream out(&file);
    for (const Media& item : items) {
        // An empty outputDir discards the bytes. Otherwise each file is named by its media id, and
        // the directory must already exist, which run sees to with mkpath.
        const QString output = outputDir.isEmpty()
                                   ? QStringLiteral("/dev/null")
                                   : QDir(outputDir).filePath(QString::number(item.id));
        out << "url = \"" << base << "/v1/media/" << item.id << "/thumbnail\"\n"
            << "output = \"" << output << "\"\n";
    }
    // The stream is declared after the file and so destroyed first, which flushes its buffered
    // text while the file is still open.
    return true;
}

// What decoding costs: full size as a plain reader does, or as the client does (raster only,
// scaled while decoding to a tile of `side` device pixels).
double decodeAll(const QString& directory, int side = 0) {
    // All files are read into memory before the clock starts, so the time covers decoding and no
    // disk access. A file that can't be opened is left out.
    QList<QByteArray> blobs;
    for (const QFileInfo& info : QDir(directory).entryInfoList(QDir::Files)) {
        QFile file(info.filePath());
        if (file.open(QIODevice::ReadOnly))
            blobs.append(file.readAll());
    }
    QElapsedTimer clock;
    clock.start();
    for (const QByteArray& blob : blobs)
        (void)(side > 0 ? ThumbnailDecoder::decode(blob, side) : QImage::fromData(blob));
    return double(clock.nsecsElapsed()) / 1e9;
}

// CPU time of the calling thread alone.
double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Whole seconds and nanoseconds are joined: 2 s and 500000000 ns give 2.5.
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The figures span the first request to the last decoded image; pairing is over before they start.
struct ClientSample {
    double seconds = 0;
    double mainCpu = 0;    // CPU seconds of the main thread meanwhile
    double processCpu = 0; // of every thread: main, the session's worker, the decoding pool
};

// Every thumbnail requested at once, as a scrolled grid does; the gate lets 4 through at a time.
QCoro::Task<std::optional<ClientSample>> clientRun(const Options& o, const QList<Media>& items) {
    // The client is declared before the tasks that use it, so it is destroyed after them.
    PhoneClient client(o.phone);
    co_await client.pair(o.code);
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = threadCpuSeconds();
    const double processBefore = bench::cpuSeconds();
    // QCoro tasks start when they are called, not when they are awaited. This loop therefore puts
    // every request in flight, and awaiting inside it would fetch one thumbnail at a time.
    std::vector<QCoro::Task<QImage>> tasks;
    tasks.reserve(size_t(items.size()));
    for (const Media& item : items)
        tasks.push_back(client.thumbnail(item));
    int images = 0;
    // Awaiting in list order costs no parallelism, as the tasks already run; the loop ends when
    // the slowest is done. A null image counts as missing.
    for (QCoro::Task<QImage>& task : tasks) {
        const QImage image = co_await task;
        images += image.isNull() ? 0 : 1;
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const double mainCpu = threadCpuSeconds() - cpuBefore;
    const double processCpu = bench::cpuSeconds() - processBefore;
    if (images != items.size()) {
        bench::note(
            QStringLiteral("client: %1 of %2 thumbnails decoded").arg(images).arg(items.size()));
        co_return std::nullopt;
    }
    co_return ClientSample{seconds, mainCpu, processCpu};
}

// The options are taken by value, so the coroutine frame holds its own copy across each
// suspension.
QCoro::Task<int> run(Options o) {
    QList<Media> items;
    {
        // The inner scope destroys the listing client before anything is timed.
        PhoneClient lister(o.phone);
        co_await lister.pair(o.code);
        items = co_await bench::listAll(lister);
    }
    if (items.isEmpty()) {
        bench::note(QStringLiteral("the phone lists no media"));
        co_return 2;
    }
    const QString base = QStringLiteral("https://127.0.0.1:%1").arg(o.phone.port);
    // The same code pairs the lister, curl and then a new client in every round, so the phone has
    // to accept it repeatedly.
    const QString token = bench::curlPair(base, o.code);
    if (token.isEmpty()) {
        bench::note(QStringLiteral("curl could not pair"));
        co_return 2;
    }
    // The timed runs throw the bytes away; the warm-up keeps them for the decoding figure.
    const QString config = QDir(o.work).filePath(QStringLiteral("thumbnails.curl"));
    const QString warmConfig = QDir(o.work).filePath(QStringLiteral("warm.curl"));
    const QString kept = QDir(o.work).filePath(QStringLiteral("thumbnails"));
    QDir().mkpath(kept);
    if (!writeConfig(config, base, items, {}) || !writeConfig(warmConfig, base, items, kept))
        co_return 2;
    std::printf("%lld thumbnails\n", static_cast<long long>(items.size()));

    // Warm the phone's thumbnail cache, so both sides fetch ready bytes.
    if (!curlRun(warmConfig, token, 0, items.size()))
        co_return 2;
    const double decoding = decodeAll(kept);
    // The side comes from the client itself, so the second decoding figure uses the tile size the
    // client would ask for.
    const int side = PhoneClient(o.phone).thumbnailSide();
    const double tileDecoding = decodeAll(kept, side);
    bench::note(QStringLiteral("decoding the %1 thumbnails alone, one after another on this "
                               "thread: %2 s at full size, %3 s for %4-pixel tiles")
                    .arg(items.size())
                    .arg(decoding, 0, 'f', 3)
                    .arg(tileDecoding, 0, 'f', 3)
                    .arg(side));

    // One curl setting and its figures over the rounds. last holds the current round's time, which
    // the client's time is divided by.
    struct Series {
        const char* name;
        int parallel;
        double best = 0;
        double cpuBest = 0; // CPU per thumbnail, least of the runs
        double last = 0;
    };
    Series curl4{"curl -Z --parallel-max 4", 4};
    Series curlDefault{"curl -Z (default 50)", 0};
    double clientBest = 0;
    // Each run's client time over the curl -Z 4 run just before it: a burst of other load that
    // slows one side of a pair shows in that pair alone.
    std::vector<double> clientTimes;
    std::vector<double> curlTimes;
    std::vector<double> ratios;
    double mainCpuBest = 0;
    double processCpuBest = 0;
    for (int i = 0; i < o.runs; ++i) {
        // The loop goes over pointers, so the results land in curl4 and curlDefault themselves and
        // not in copies.
        for (Series* series : {&curl4, &curlDefault}) {
            // RUSAGE_CHILDREN is a running total over child processes that have ended and been
            // waited for. The difference across curlRun is what this curl used.
            const double childCpu = bench::cpuSeconds(RUSAGE_CHILDREN);
            const std::optional<double> seconds =
                curlRun(config, token, series->parallel, items.size());
            if (!seconds)
                co_return 2;
            // Seconds become microseconds per item: 0.05 s over 100 thumbnails is 500 us.
            const double cpu =
                (bench::cpuSeconds(RUSAGE_CHILDREN) - childCpu) / double(items.size()) * 1e6;
            bench::note(QStringLiteral("%1 run %2: %3 s, CPU per thumbnail %4 us")
                            .arg(QLatin1String(series->name))
                            .arg(i + 1)
                            .arg(*seconds, 0, 'f', 3)
                            .arg(cpu, 0, 'f', 1));
            // The first round sets the minimum, because the initial 0 would otherwise win every
            // comparison.
            series->best = i == 0 ? *seconds : std::min(series->best, *seconds);
            series->last = *seconds;
            series->cpuBest = i == 0 ? cpu : std::min(series->cpuBest, cpu);
        }
        const std::optional<ClientSample> sample = co_await clientRun(o, items);
        if (!sample)
            co_return 2;
        const double perThumbnail = sample->mainCpu / double(items.size()) * 1e6;
        bench::note(QStringLiteral("PhoneClient::thumbnail x%1 run %2: %3 s, CPU per thumbnail: "
                                   "main thread %4 us, whole process %5 us")
                        .arg(items.size())
                        .arg(i + 1)
                        .arg(sample->seconds, 0, 'f', 3)
                        .arg(perThumbnail, 0, 'f', 1)
                        .arg(sample->processCpu / double(items.size()) * 1e6, 0, 'f', 1));
        clientBest = i == 0 ? sample->seconds : std::min(clientBest, sample->seconds);
        clientTimes.push_back(sample->seconds);
        curlTimes.push_back(curl4.last);
        // A client time of 0.9 s against 1.2 s for curl gives 0.75; below 1 the client was faster.
        ratios.push_back(sample->seconds / curl4.last);
        mainCpuBest = i == 0 ? perThumbnail : std::min(mainCpuBest, perThumbnail);
        const double processPerThumbnail = sample->processCpu / double(items.size()) * 1e6;
        processCpuBest =
            i == 0 ? processPerThumbnail : std::min(processCpuBest, processPerThumbnail);
    }
    bench::note(QStringLiteral("main thread CPU per thumbnail (least of the runs): %1 us")
                    .arg(mainCpuBest, 0, 'f', 1));
    // The median keeps one disturbed round from deciding the verdict: 0.9, 0.95 and 3.0 give 0.95.
    const double ratio = bench::median(ratios);
    bench::note(QStringLiteral("best: client %1 s, curl (4 at a time) %2 s (%3x), curl (default) "
                               "%4 s; client / curl default = %5x")
                    .arg(clientBest, 0, 'f', 3)
                    .arg(curl4.best, 0, 'f', 3)
                    .arg(clientBest / curl4.best, 0, 'f', 3)
                    .arg(curlDefault.best, 0, 'f', 3)
                    .arg(clientBest / curlDefault.best, 0, 'f', 3));
    const auto [fewest, most] = std::minmax_element(ratios.begin(), ratios.end());
    bench::verdict("thumbnails.time_ratio", ratio <= o.maxRatio,
                   QStringLiteral("median of %1 pairs %2x, from %3x to %4x (target <= %5x)")
                       .arg(ratios.size())
                       .arg(ratio, 0, 'f', 3)
                       .arg(*fewest, 0, 'f', 3)
                       .arg(*most, 0, 'f', 3)
                       .arg(o.maxRatio));
    // The ratio is the median of the pairs' ratios, not the quotient of the two medians beside it.
    // Client times 1, 2, 9 against curl times 1, 4, 3 have medians 2 and 3, yet the ratios 1, 0.5
    // and 3 have the median 1.
    bench::tableRow(
        QStringLiteral("%1 thumbnails through the client (median of %2 pairs)")
            .arg(items.size())
            .arg(o.runs),
        QStringLiteral("%1 ms").arg(bench::median(clientTimes) * 1000, 0, 'f', 0),
        QStringLiteral("curl -Z 4: %1 ms").arg(bench::median(curlTimes) * 1000, 0, 'f', 0),
        QStringLiteral("%1x").arg(ratio, 0, 'f', 2),
        QStringLiteral("<= %1x").arg(o.maxRatio, 0, 'f', 1), ratio <= o.maxRatio);
    // Decoding included: the client decodes every thumbnail, curl only receives it.
    const double cpuRatio = processCpuBest / curl4.cpuBest;
    // CPU is compared by each side's least run, which need not come from the same round. 600 us
    // against 400 us is 1.5x and still passes.
    bench::tableRow(
        QStringLiteral("CPU per thumbnail, decoding included (least of %1)").arg(o.runs),
        QStringLiteral("%1 us").arg(processCpuBest, 0, 'f', 0),
        QStringLiteral("curl -Z 4: %1 us").arg(curl4.cpuBest, 0, 'f', 0),
        QStringLiteral("%1x").arg(cpuRatio, 0, 'f', 2), QStringLiteral("<= 1.5x"), cpuRatio <= 1.5);
    // The conditional applies to both tests together: 0 if time and CPU meet their targets, 1 if
    // either misses. 2 is kept for runs that gave no figures.
    co_return ratio <= o.maxRatio&& cpuRatio <= 1.5 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // The platform plugin is chosen while QGuiApplication is constructed, so the variable has to
    // be set before that. A value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Locations from QStandardPaths now point to Qt's test directories, which keeps the benchmark
    // away from the user's own settings and data. It is set before run creates the first client.
    QStandardPaths::setTestModeEnabled(true);
    const Options options = parse(app);
    return bench::exitCodeOf("thumbnail_bench", run(options));
}
