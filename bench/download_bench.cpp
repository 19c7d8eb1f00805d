// Downloads one large original from a running phone (the simulator) with curl and with the
// program's own path, and reports speed, extra peak memory and whether the file landed by rename.
//
// The program's path is Originals::localFile over an OriginalStore in a scratch Downloads
// folder (with --client-only: PhoneClient::download followed by the same rename the model does).
// Run it through bench/run-download-bench.sh, which makes the file and the phone.

#include "BenchSupport.h"
#include "DirectoryWatch.h"
#include "PhoneOptions.h"
#include "QuietSeams.h"

#include "protocol/Errors.h"
#include "protocol/PhoneClient.h"

#include "model/BrowserModel.h"
#include "protocol/PhoneDiscovery.h"
#include "store/OriginalStore.h"
#include "store/PartFile.h"

#include <QCommandLineParser>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

// Adds this bench's own settings to the shared phone options. The two limits at the end have no
// command line switch, so parse leaves them at the defaults given here.
struct Options : bench::PhoneOptions {
    QString source;       // the served file, to compare the result with (optional)
    qint64 serverPid = 0; // the phone's process, whose CPU time is reported too
    bool useModel = true;
    // Least accepted program speed over curl speed, each taken from its fastest run. At 1.0 the
    // program has to be at least as fast as curl.
    double minRatio = 1.0;
    // The worst run has to stay strictly below this: 64 MiB is 67,108,864 bytes, and a run that
    // needs exactly that many misses the target.
    qint64 maxExtraMemory = 64LL * 1024 * 1024;
};

// One download through the program, filled in by Probe::finish. The counters are differences
// between the Probe's construction and finish, so they cover the whole process during that time,
// not just the transfer code.
struct Sample {
    double seconds = 0;
    double cpu = 0;       // CPU seconds of the whole process, every thread
    double serverCpu = 0; // CPU seconds of the phone meanwhile
    qint64 extraPeak = 0; // VmHWM after minus VmRSS before
    qint64 written = 0;   // wchar delta
    qint64 dirtied = 0;   // write_bytes delta
    bench::DirectoryWatch::Landing landing;
    bool sameDevice = false;
    bool intact = false;
};

Options parse(const QCoreApplication& app) {
    QCommandLineParser parser;
    bench::addPhoneOptions(parser, 3);
    parser.addOptions({
        {QStringLiteral("source"), QStringLiteral("The served file, compared with the result."),
         QStringLiteral("file")},
        {QStringLiteral("server-pid"), QStringLiteral("The phone's process id."),
         QStringLiteral("pid"), QStringLiteral("0")},
        {QStringLiteral("client-only"),
         QStringLiteral("Measure PhoneClient::download and a rename instead of the model.")},
    });
    // Ends the program itself on an unknown option, so the lines below only ever see a command
    // line that parsed.
    parser.process(app);
    Options o;
    // Assigns only the inherited part. The members that Options adds keep their initial values
    // until they are set one by one below.
    static_cast<bench::PhoneOptions&>(o) = bench::phoneOptions(parser);
    o.source = parser.value(QStringLiteral("source"));
    o.serverPid = parser.value(QStringLiteral("server-pid")).toLongLong();
    o.useModel = !parser.isSet(QStringLiteral("client-only"));
    return o;
}

// Leaves the comparison to cmp in a child process, so a large file is never read into this one. An
// empty first path means there is nothing to compare with and counts as equal.
bool sameContent(const QString& a, const QString& b) {
    if (a.isEmpty())
        return true;
    return bench::runProcess(QStringLiteral("cmp"), {QStringLiteral("-s"), a, b}).ok;
}

struct CurlSample {
    double seconds = 0; // curl's own transfer time
    double cpu = 0;     // curl's CPU seconds
    double serverCpu = 0;
};

// curl -o into the scratch folder.
std::optional<CurlSample> curlRun(const Options& o, const QString& token, const Media& media,
                                  const QString& out) {
    // Done before the counters are read, so that clearing away a leftover file is not part of the
    // measurement.
    QFile::remove(out);
    // RUSAGE_CHILDREN covers children that have ended and been waited for. The difference is
    // curl's own CPU time as long as no other child ends between the two readings.
    const double cpuBefore = bench::cpuSeconds(RUSAGE_CHILDREN);
    const double serverBefore = bench::processCpuSeconds(o.serverPid);
    const QString url =
        QStringLiteral("https://127.0.0.1:%1/v1/media/%2/original").arg(o.phone.port).arg(media.id);
    const bench::ProcessRun run =
        bench::runProcess(QStringLiteral("curl"),
                          {QStringLiteral("-k"), QStringLiteral("-s"), QStringLiteral("--http1.1"),
                           QStringLiteral("-o"), out, QStringLiteral("-H"),
                           QStringLiteral("Authorization: Bearer ") + token, QStringLiteral("-w"),
                           QStringLiteral("%{http_code} %{size_download} %{time_total}"), url});
    // With -o the body goes to the file, so standard output holds only the -w line: "200 1048576
    // 0.512" splits into status, bytes received and seconds.
    const QList<QByteArray> fields = run.output.split(' ');
    // The field count is tested before any field is indexed. The size is compared with the listing
    // because a 200 status alone does not show that the whole item arrived.
    if (!run.ok || fields.size() != 3 || fields[0] != "200" ||
        fields[1].toLongLong() != media.size) {
        bench::note(QStringLiteral("curl failed: %1 %2")
                        .arg(QString::fromUtf8(run.output), QString::fromUtf8(run.errors)));
        return std::nullopt;
    }
    QFile::remove(out);
    return CurlSample{fields[2].toDouble(), bench::cpuSeconds(RUSAGE_CHILDREN) - cpuBefore,
                      bench::processCpuSeconds(o.serverPid) - serverBefore};
}

// Before and after one download through the program: counters, clocks and the landing.
class Probe {
public:
    Probe(const QString& directory, qint64 serverPid) : m_watch(directory), m_serverPid(serverPid) {
        m_watch.take();
        // VmHWM is a high-water mark for the life of the process. Without the reset, a later run
        // would report the peak of an earlier one, or that of the listing, as its own.
        bench::resetPeakRss();
        m_rss = bench::statusBytes("VmRSS");
        m_io = bench::ioCounters();
        m_cpu = bench::cpuSeconds();
        m_serverCpu = bench::processCpuSeconds(m_serverPid);
        // Started last, so that reading the counters above is not timed as part of the download.
        m_clock.start();
    }
    // Takes the clock first and compares contents last, so neither the bookkeeping nor cmp counts
    // towards the time or the counters. The final file must still exist here; callers delete it
    // only afterwards.
    Sample finish(const QString& finalPath, const QString& tempDirectory, const Options& o) {
        Sample s;
        s.seconds = double(m_clock.nsecsElapsed()) / 1e9;
        s.cpu = bench::cpuSeconds() - m_cpu;
        s.serverCpu = bench::processCpuSeconds(m_serverPid) - m_serverCpu;
        // With 80 MiB resident before and a peak of 95 MiB the result is 15 MiB. A peak that reads
        // below the starting value becomes 0 instead of a negative amount.
        s.extraPeak = std::max<qint64>(0, bench::statusBytes("VmHWM") - m_rss);
        const bench::IoCounters io = bench::ioCounters();
        s.written = io.wchar - m_io.wchar;
        s.dirtied = io.writeBytes - m_io.writeBytes;
        s.landing = m_watch.landing(finalPath);
        // The temporary file no longer exists under its old name, so its folder stands in for it.
        // A rename cannot cross file systems, so differing devices would mean the bytes were
        // copied.
        s.sameDevice = bench::fileId(tempDirectory).device == bench::fileId(finalPath).device;
        s.intact = sameContent(o.source, finalPath);
        return s;
    }
    [[nodiscard]] bool watching() const { return m_watch.ok(); }

private:
    bench::DirectoryWatch m_watch;
    qint64 m_serverPid;
    qint64 m_rss = 0;
    double m_cpu = 0;
    double m_serverCpu = 0;
    bench::IoCounters m_io;
    QElapsedTimer m_clock;
};

// PhoneClient::download into the store's temporary file in the destination folder, then a move
// into place.
QCoro::Task<std::vector<Sample>> clientRuns(const Options& o, Media media) {
    // The options are held by reference across every suspension, so the caller has to keep them
    // alive until this task ends; run does so by awaiting it. Pairing happens once, before the
    // first Probe, and is not part of any sample.
    PhoneClient client(o.phone);
    co_await client.pair(o.code);
    const QString destination = QDir(o.work).filePath(QStringLiteral("Downloads/Orrila"));
    QDir().mkpath(destination);
    std::vector<Sample> samples;
    for (int i = 0; i < o.runs; ++i) {
        const QString finalPath = QDir(destination).filePath(media.fileName());
        // QFile::rename refuses to replace an existing file, so a leftover from an earlier run
        // would make the move below fail.
        QFile::remove(finalPath);
        // Made before the temporary file, so that the creation of that file is both timed and seen
        // by the directory watch.
        Probe probe(destination, o.serverPid);
        PartFile file(destination);
        co_await client.download(media, file.descriptor());
        const QString temporary = file.release();
        // QFile::rename can fall back to copying when a plain rename is not possible, so success
        // here does not prove a rename. That is why the landing, the devices and the bytes written
        // are checked separately.
        if (!QFile::rename(temporary, finalPath)) {
            // Once release has handed over the path, this function cleans up: the temporary file
            // is removed before the error leaves the task.
            QFile::remove(temporary);
            throw FileError(QStringLiteral("rename failed"));
        }
        samples.push_back(probe.finish(finalPath, QFileInfo(temporary).path(), o));
        QFile::remove(finalPath);
    }
    co_return samples;
}

// Discovery that finds nothing: the phone is selected by hand.
bool waitUntil(QObject* context, const std::function<bool()>& done, int timeoutMs) {
    // Runs a nested event loop and tests the condition every 10 ms until it holds or the timeout
    // passes. The timeout is tied to the loop object, so it cannot fire after this function has
    // returned.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, context, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start(10);
    // Tested once before entering the loop, so a condition that already holds costs no wait.
    if (!done())
        loop.exec();
    // Asked again rather than remembered, so a condition that came true just as the time ran out
    // still counts as success.
    return done();
}

// The real path: Originals::localFile through an OriginalStore in a scratch Downloads folder.
QCoro::Task<std::vector<Sample>> modelRuns(const Options& o, Media media) {
    const QString destination = QDir(o.work).filePath(QStringLiteral("Downloads/Orrila"));
    QDir().mkpath(destination);
    // The store gets the same folder that each Probe watches; otherwise the landing could not be
    // observed.
    BrowserModel model(std::make_unique<OriginalStore>(destination),
                       std::make_unique<PhoneDiscovery>(std::make_unique<bench::NoDiscovery>()));
    model.select(o.phone);
    // Not awaited: the outcome shows up in the session's state, which the wait below follows for
    // up to 60 seconds. It needs both paired and no longer busy, so no session work is left to run
    // into the first sample.
    model.session()->pair(o.code);
    if (!waitUntil(
            &model, [&] { return model.session()->paired() && !model.session()->busy(); }, 60000))
        throw FileError(QStringLiteral("the model did not pair: ") + model.session()->message());
    std::vector<Sample> samples;
    for (int i = 0; i < o.runs; ++i) {
        Probe probe(destination, o.serverPid);
        // The final name is known only from the returned URL, so here, unlike in clientRuns,
        // nothing can be cleared away under that name beforehand.
        const QUrl url = co_await model.originals()->localFile(media);
        const QString finalPath = url.toLocalFile();
        samples.push_back(probe.finish(finalPath, destination, o));
        // Gone from disk, so the next run downloads again.
        QFile::remove(finalPath);
    }
    co_return samples;
}

// Measures curl first, then the program, and judges the two against each other. Gives 0 when every
// target is met, 1 when one is missed and 2 when there was nothing to measure. The options are
// taken by value, so this coroutine's frame owns the copy that the tasks it awaits refer to.
QCoro::Task<int> run(Options o) {
    // The phone's one large item, listed through the program's client.
    Media media;
    {
        // Confined to this block so that the listing client is gone before anything is measured.
        PhoneClient lister(o.phone);
        co_await lister.pair(o.code);
        const MediaPage page = co_await lister.page(std::nullopt);
        // Looks at the first page only. The comparison is strict, so the first of several equally
        // large items wins, and an item of size 0 is never chosen.
        for (const Media& item : page.items)
            if (item.size > media.size)
                media = item;
    }
    if (media.size <= 0) {
        bench::note(QStringLiteral("the phone lists no media"));
        co_return 2;
    }
    const QString base = QStringLiteral("https://127.0.0.1:%1").arg(o.phone.port);
    const QString token = bench::curlPair(base, o.code);
    if (token.isEmpty()) {
        bench::note(QStringLiteral("curl could not pair"));
        co_return 2;
    }
    std::printf("Original %s: %lld bytes (%.1f MiB)\n", qPrintable(media.name),
                static_cast<long long>(media.size), bench::mib(media.size));

    double curlBest = 0;
    double curlCpu = 0;
    for (int i = 0; i < o.runs; ++i) {
        const std::optional<CurlSample> sample =
            curlRun(o, token, media, QDir(o.work).filePath(QStringLiteral("curl.out")));
        if (!sample)
            co_return 2;
        bench::note(QStringLiteral("curl   run %1: %2 s, %3 MB/s, CPU %4 s (phone %5 s)")
                        .arg(i + 1)
                        .arg(sample->seconds, 0, 'f', 3)
                        .arg(bench::megabytesPerSecond(media.size, sample->seconds), 0, 'f', 1)
                        .arg(sample->cpu, 0, 'f', 2)
                        .arg(sample->serverCpu, 0, 'f', 2));
        // The first run seeds the minimum; starting from the initial 0 would keep it at 0 for
        // good. The least CPU time is tracked separately and may come from another run than the
        // best time.
        curlBest = i == 0 ? sample->seconds : std::min(curlBest, sample->seconds);
        curlCpu = i == 0 ? sample->cpu : std::min(curlCpu, sample->cpu);
    }

    const bool viaModel = o.useModel;
    std::vector<Sample> samples;
    if (viaModel)
        samples = co_await modelRuns(o, media);
    else
        samples = co_await clientRuns(o, media);
    const char* path = viaModel ? "Originals::localFile" : "PhoneClient::download + rename";

    // Points into samples, which therefore must not be changed while this is in use.
    const Sample* best = nullptr;
    qint64 worstPeak = 0;
    bool allRenamed = true;
    bool allIntact = true;
    for (size_t i = 0; i < samples.size(); ++i) {
        const Sample& s = samples[i];
        bench::note(QStringLiteral("client run %1: %2 s, %3 MB/s, CPU %4 s (phone %5 s), extra "
                                   "peak %6 MiB, wrote %7 MiB (dirtied %8 MiB), renamed %9 from "
                                   "\"%10\", same inode %11, new file under final name %12, "
                                   "content %13")
                        .arg(i + 1)
                        .arg(s.seconds, 0, 'f', 3)
                        .arg(bench::megabytesPerSecond(media.size, s.seconds), 0, 'f', 1)
                        .arg(s.cpu, 0, 'f', 2)
                        .arg(s.serverCpu, 0, 'f', 2)
                        .arg(bench::mib(s.extraPeak), 0, 'f', 1)
                        .arg(bench::mib(s.written), 0, 'f', 1)
                        .arg(bench::mib(s.dirtied), 0, 'f', 1)
                        .arg(s.landing.renamed ? "yes" : "no", s.landing.from)
                        .arg(s.landing.sameInode ? "yes" : "no")
                        .arg(s.landing.finalCreated ? "yes" : "no")
                        .arg(s.intact ? "same as served" : "DIFFERENT"));
        if (!best || s.seconds < best->seconds)
            best = &s;
        worstPeak = std::max(worstPeak, s.extraPeak);
        // One write of the bytes: a copy would hand them to write() twice.
        const bool once = s.written < media.size + media.size / 2;
        // For an item of 1,000 bytes the limit is 1,500: one pass plus some small writes stays
        // below it, while a copy reaches 2,000. One run that misses any of these conditions fails
        // the verdict for all.
        allRenamed = allRenamed && s.landing.renamed && s.landing.sameInode &&
                     !s.landing.finalCreated && s.sameDevice && once;
        allIntact = allIntact && s.intact;
    }
    const double curlSpeed = bench::megabytesPerSecond(media.size, curlBest);
    const double ownSpeed = bench::megabytesPerSecond(media.size, best->seconds);
    // A curl speed of 0 gives a ratio of 0, which misses the target instead of dividing by zero.
    const double ratio = curlSpeed > 0 ? ownSpeed / curlSpeed : 0;
    double ownCpu = samples.front().cpu;
    for (const Sample& s : samples)
        ownCpu = std::min(ownCpu, s.cpu);
    std::printf("Path measured: %s, best of %d\n", path, o.runs);
    // Less sensitive to other load on the machine than the clocks: the work each side does.
    bench::note(QStringLiteral("CPU per GiB (least of the runs): program %1 s, curl %2 s = %3x")
                    .arg(ownCpu * double(1 << 30) / double(media.size), 0, 'f', 2)
                    .arg(curlCpu * double(1 << 30) / double(media.size), 0, 'f', 2)
                    .arg(curlCpu > 0 ? ownCpu / curlCpu : 0.0, 0, 'f', 2));
    // 450 MB/s against curl's 500 MB/s is 0.9x and misses a target of 1.0.
    bench::verdict("download.speed_ratio", ratio >= o.minRatio,
                   QStringLiteral("%1 MB/s vs curl %2 MB/s = %3x (target >= %4x)")
                       .arg(ownSpeed, 0, 'f', 1)
                       .arg(curlSpeed, 0, 'f', 1)
                       .arg(ratio, 0, 'f', 3)
                       .arg(o.minRatio));
    bench::verdict("download.extra_peak_memory", worstPeak < o.maxExtraMemory,
                   QStringLiteral("%1 MiB worst of %2 runs (target < %3 MiB)")
                       .arg(bench::mib(worstPeak), 0, 'f', 1)
                       .arg(o.runs)
                       .arg(bench::mib(o.maxExtraMemory), 0, 'f', 0));
    bench::verdict("download.lands_by_rename", allRenamed,
                   QStringLiteral("moved-to event, same inode as the temporary file, same "
                                  "device, bytes written once, in every run"));
    // Without a source file every sample counts as intact, so this passes, and the text says that
    // nothing was compared.
    bench::verdict("download.content", allIntact,
                   o.source.isEmpty() ? QStringLiteral("not compared (no --source)")
                                      : QStringLiteral("identical to the served file"));
    bench::tableRow(
        QStringLiteral("original download, %1 MiB (best of %2)").arg(media.size >> 20).arg(o.runs),
        QStringLiteral("%1 MB/s").arg(ownSpeed, 0, 'f', 0),
        QStringLiteral("curl %1 MB/s").arg(curlSpeed, 0, 'f', 0),
        QStringLiteral("%1x").arg(ratio, 0, 'f', 2),
        QStringLiteral(">= %1x").arg(o.minRatio, 0, 'f', 1), ratio >= o.minRatio);
    bench::tableRow(QStringLiteral("  extra peak memory (worst)"),
                    QStringLiteral("%1 MiB").arg(bench::mib(worstPeak), 0, 'f', 1),
                    QStringLiteral("RSS before"), QStringLiteral("-"),
                    QStringLiteral("< %1 MiB").arg(bench::mib(o.maxExtraMemory), 0, 'f', 0),
                    worstPeak < o.maxExtraMemory);
    bench::tableRow(QStringLiteral("  lands by rename, intact (every run)"),
                    allRenamed && allIntact ? QStringLiteral("yes") : QStringLiteral("no"),
                    QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("yes"),
                    allRenamed && allIntact);
    // Repeats the conditions of the four verdicts above; a target changed in one place has to be
    // changed here and in the table rows as well.
    co_return ratio >= o.minRatio&& worstPeak < o.maxExtraMemory&& allRenamed&& allIntact ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // Has to happen before the application object is made, because Qt picks its platform plugin
    // then. A value already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Remembered fingerprints go to a test location, never the user's settings.
    QStandardPaths::setTestModeEnabled(true);
    const Options options = parse(app);
    return bench::exitCodeOf("download_bench", run(options));
}
