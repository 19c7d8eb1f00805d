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
    EXPECT_TRUE(done && helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0)
        << arguments.join(u' ').toStdString() << ": "
        << helper.readAllStandardError().toStdString();
    return QString::fromUtf8(helper.readAllStandardOutput()).trimmed();
}

QStringList onPhone(const QString& program, const QStringList& arguments) {
    return QStringList{qEnvironmentVariable("ORRILA_TWO_HOSTS"), QStringLiteral("phone"), program} +
           arguments;
}

QStringList protocolsSeen(const QString& instance) {
    // avahi-browse -p: "+;interface;protocol;name;type;domain", the name's spaces as \032.
    QProcess browse;
    browse.start(QStringLiteral("avahi-browse"), {"-tp", "_orrila._tcp"});
    browse.waitForFinished(patienceMs);
    QStringList seen;
    for (const QString& line : QString::fromUtf8(browse.readAllStandardOutput()).split(u'\n')) {
        const QStringList fields = line.split(u';');
        QString name = fields.value(3);
        name.replace(QStringLiteral("\\032"), QStringLiteral(" "));
        if (fields.value(0) == u'+' && name == instance)
            seen.append(fields.value(2));
    }
    seen.sort();
    return seen;
}

} // namespace TwoHosts
