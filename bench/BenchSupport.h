#pragma once

// Small helpers shared by the benchmark programs: process counters from /proc, clocks, curl runs
// and the one-line verdicts the scripts collect.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bench {

// A "Key:   123 kB" line of /proc/self/status, in bytes; -1 when absent.
inline qint64 statusBytes(const char* key) {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(prefix)) {
            const QByteArray value = line.mid(prefix.size()).trimmed();
            return value.left(value.indexOf(' ')).toLongLong() * 1024;
        }
    return -1;
}

// Sets the peak resident size (VmHWM) back to the current one, so the next peak belongs to what
// runs after this call.
inline bool resetPeakRss() {
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
}

struct IoCounters {
    qint64 wchar = 0;      // bytes handed to write-like calls (files and sockets)
    qint64 writeBytes = 0; // bytes of page cache this process dirtied (0 on tmpfs)
};

inline IoCounters ioCounters() {
    IoCounters counters;
    QFile file(QStringLiteral("/proc/self/io"));
    if (!file.open(QIODevice::ReadOnly))
        return counters;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("wchar:"))
            counters.wchar = line.mid(6).trimmed().toLongLong();
        else if (line.startsWith("write_bytes:"))
            counters.writeBytes = line.mid(12).trimmed().toLongLong();
    }
    return counters;
}

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    qint64 size = -1;
    [[nodiscard]] bool valid() const { return size >= 0; }
    friend bool operator==(const FileId& a, const FileId& b) {
        return a.device == b.device && a.inode == b.inode;
    }
};

inline FileId fileId(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {info.st_dev, info.st_ino, qint64(info.st_size)};
}

// CPU seconds (user + system) of this process, or of its waited-for children.
inline double cpuSeconds(int who = RUSAGE_SELF) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds (user + system) of another process so far; 0 when unknown.
inline double processCpuSeconds(qint64 pid) {
    if (pid <= 0)
        return 0;
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = file.readAll();
    // Fields after the parenthesised command name; utime and stime are the 14th and 15th.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// The middle value (the upper one of an even count); 0 for none.
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

inline double mib(qint64 bytes) {
    return double(bytes) / (1024.0 * 1024.0);
}

inline double megabytesPerSecond(qint64 bytes, double seconds) {
    return seconds > 0 ? double(bytes) / seconds / 1e6 : 0.0;
}

struct ProcessRun {
    bool ok = false;
    double seconds = 0; // wall clock of the whole process
    QByteArray output;  // stdout
    QByteArray errors;  // stderr
};

inline ProcessRun runProcess(const QString& program, const QStringList& arguments,
                             int timeoutMs = 3600000) {
    ProcessRun run;
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForStarted(10000) || !process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.errors = process.readAllStandardError();
        return run;
    }
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    run.output = process.readAllStandardOutput();
    run.errors = process.readAllStandardError();
    run.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return run;
}

// Pairs with the phone through curl, as a second client of its own, and returns the token.
inline QString curlPair(const QString& base, const QString& code) {
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("code"), code}}).toJson(QJsonDocument::Compact);
    const ProcessRun run = runProcess(
        QStringLiteral("curl"),
        {QStringLiteral("-k"), QStringLiteral("-s"), QStringLiteral("--http1.1"),
         QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-H"),
         QStringLiteral("Content-Type: application/json"), QStringLiteral("--data-binary"),
         QString::fromUtf8(body), base + QStringLiteral("/v1/pair")},
        30000);
    if (!run.ok)
        return {};
    return QJsonDocument::fromJson(run.output).object().value(QLatin1String("token")).toString();
}

// One verdict line; the scripts grep for "RESULT".
inline void verdict(const char* metric, bool pass, const QString& detail) {
    std::printf("RESULT %-28s %s  %s\n", metric, pass ? "PASS" : "FAIL", qPrintable(detail));
    std::fflush(stdout);
}

// One row of the table bench/run prints: the figure, the baseline measured in the same run, their
// ratio, the target and the verdict. A row whose target is "-" is a reference, with no verdict.
inline void tableRow(const QString& figure, const QString& value, const QString& baseline,
                     const QString& ratio, const QString& target, bool pass) {
    const char* verdict = target == QLatin1String("-") ? "-" : pass ? "PASS" : "FAIL";
    std::printf("TABLE\t%s\t%s\t%s\t%s\t%s\t%s\n", qPrintable(figure), qPrintable(value),
                qPrintable(baseline), qPrintable(ratio), qPrintable(target), verdict);
    std::fflush(stdout);
}

inline void note(const QString& text) {
    std::printf("  %s\n", qPrintable(text));
    std::fflush(stdout);
}

} // namespace bench
