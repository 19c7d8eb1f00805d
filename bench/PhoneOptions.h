#pragma once

// The command line every benchmark that talks to the simulated phone shares: where the phone
// listens, what it advertises, the pairing code, a scratch folder and how many runs.

#include "protocol/Phone.h"

#include <QCommandLineParser>
#include <QString>
#include <algorithm>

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

} // namespace bench
