#pragma once

// The command line every benchmark that talks to the simulated phone shares: where the phone
// listens, what it advertises, the pairing code, a scratch folder and how many runs.

#include "protocol/Errors.h"
#include "protocol/Phone.h"

#include <QCoro/QCoroTask>

#include <QCommandLineParser>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <exception>

namespace bench {

struct PhoneOptions {
    Phone phone;
    QString code;
    QString work;
    int runs = 3;
};

inline void addPhoneOptions(QCommandLineParser& parser, int defaultRuns) {
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("port"), QStringLiteral("Phone port."), QStringLiteral("n")},
        {QStringLiteral("fingerprint"), QStringLiteral("Advertised fingerprint."),
         QStringLiteral("hex")},
        {QStringLiteral("code"), QStringLiteral("Pairing code."), QStringLiteral("nnnnnn")},
        {QStringLiteral("id"), QStringLiteral("Phone id."), QStringLiteral("text"),
         QStringLiteral("bench-phone")},
        {QStringLiteral("work"), QStringLiteral("Scratch folder."), QStringLiteral("dir")},
        {QStringLiteral("runs"), QStringLiteral("Runs of each (best counts)."), QStringLiteral("n"),
         QString::number(defaultRuns)},
    });
}

// After parser.process(): the shared values. Shows the help and exits when one is missing.
inline PhoneOptions phoneOptions(QCommandLineParser& parser) {
    PhoneOptions o;
    o.phone.id = parser.value(QStringLiteral("id"));
    o.phone.name = QStringLiteral("Bench phone");
    o.phone.host = QStringLiteral("127.0.0.1");
    o.phone.port = parser.value(QStringLiteral("port")).toLongLong();
    o.phone.fingerprint = parser.value(QStringLiteral("fingerprint"));
    o.code = parser.value(QStringLiteral("code"));
    o.work = parser.value(QStringLiteral("work"));
    o.runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());
    if (o.phone.port <= 0 || o.phone.fingerprint.isEmpty() || o.code.isEmpty() || o.work.isEmpty())
        parser.showHelp(2);
    return o;
}

// A failure in words: the program's own description, else the exception's.
inline QString describe(const std::exception& e) {
    if (const auto* failure = dynamic_cast<const OrrilaError*>(&e))
        return failure->description();
    return QString::fromUtf8(e.what());
}

// Runs a benchmark to its exit code: its own, or 2 when it failed, said on stderr.
inline int exitCodeOf(const char* program, QCoro::Task<int> measuring) {
    try {
        return QCoro::waitFor(std::move(measuring));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", program, qPrintable(describe(e)));
        return 2;
    }
}

} // namespace bench
