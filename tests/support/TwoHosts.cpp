/*
 * Runs external commands for a test: the helper named by ORRILA_TWO_HOSTS for the network and the
 * phone's host, and avahi-browse for the services visible here. onPhone() only builds a command
 * line for its caller to start, while network() and servicesSeen() block until their process ends
 * or patienceMs passes. protocolsSeen() filters what servicesSeen() returns.
 */
#include "support/TwoHosts.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace TwoHosts {

namespace {
constexpr int patienceMs = 60'000;
} // namespace

bool active() {
    return !qEnvironmentVariableIsEmpty("ORRILA_TWO_HOSTS");
}

QString network(const QStringList& arguments) {
    QProcess helper;
    helper.start(qEnvironmentVariable("ORRILA_TWO_HOSTS"), arguments);
    const bool done = helper.waitForFinished(patienceMs);
    // A failed expectation does not end the test here, so the caller still receives whatever was
    // printed.
    EXPECT_TRUE(done && helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0)
        << arguments.join(u' ').toStdString() << ": "
        << helper.readAllStandardError().toStdString();
    return QString::fromUtf8(helper.readAllStandardOutput()).trimmed();
}

QStringList onPhone(const QString& program, const QStringList& arguments) {
    return QStringList{qEnvironmentVariable("ORRILA_TWO_HOSTS"), QStringLiteral("phone"), program} +
           arguments;
}

QStringList servicesSeen() {
    // avahi-browse -p: "+;interface;protocol;name;type;domain", the name's spaces as \032.
    QProcess browse;
    browse.start(QStringLiteral("avahi-browse"), {"-tp", "_orrila._tcp"});
    browse.waitForFinished(patienceMs);
    QStringList seen;
    for (const QString& line : QString::fromUtf8(browse.readAllStandardOutput()).split(u'\n')) {
        const QStringList fields = line.split(u';');
        // value() gives an empty string for a field that is not there, so the empty piece after
        // the last newline is skipped.
        if (fields.value(0) == u'+')
            seen.append(fields.value(3).replace(QStringLiteral("\\032"), QStringLiteral(" ")) +
                        u';' + fields.value(2));
    }
    return seen;
}

QStringList protocolsSeen(const QString& instance) {
    QStringList seen;
    for (const QString& service : servicesSeen()) {
        // "Kitchen;IPv6" splits at its last semicolon into the instance Kitchen and the protocol
        // IPv6.
        if (service.section(u';', 0, -2) == instance)
            seen.append(service.section(u';', -1));
    }
    seen.sort();
    return seen;
}

} // namespace TwoHosts
