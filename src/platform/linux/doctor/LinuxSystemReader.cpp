/*
 * Collects raw facts about the running system and leaves all judging to the rules. Each helper in
 * the unnamed namespace fills one facts struct, and read() calls them one after another, blocking
 * its thread until the last phone has been tried. External tools go through run(), which finds the
 * program, bounds the wait and hands back only successful output. A source that cannot be read
 * becomes an absent, empty or default value, so one failure does not stop the rest.
 */
#include "platform/linux/doctor/LinuxSystemReader.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QUuid>

namespace {

// Both limits apply to a single command or connection attempt, so the time of a whole read grows
// with the number of firewall zones and phones.
constexpr int commandTimeoutMs = 2000;
constexpr int connectTimeoutMs = 2000;

// Absent means the file could not be opened. An existing but empty file gives an empty string, so
// callers can tell the two apart.
std::optional<QString> readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // At most 1 << 20 = 1048576 bytes are read; text beyond that is cut off.
    return QString::fromUtf8(file.read(1 << 20));
}

QString findProgram(const QString& name) {
    QString path = QStandardPaths::findExecutable(name);
    // The sbin folders are often missing from an ordinary user's PATH, although administration
    // tools may be installed there.
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(
            name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return path;
}

// The command's output when it ran and succeeded within the timeout.
std::optional<QString> run(const QString& name, const QStringList& arguments) {
    const QString program = findProgram(name);
    if (program.isEmpty())
        return std::nullopt;
    QProcess process;
    // Standard error stays apart, so warnings do not get mixed into output that is parsed later.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // A command that asks for input meets end of file at once instead of waiting for an answer.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // This is also false when the program could not be started; the kill then has nothing to do.
    if (!process.waitForFinished(commandTimeoutMs)) {
        process.kill();
        // Gives the killed process up to 500 ms to end, so these two waits take at most 2500 ms
        // together.
        process.waitForFinished(500);
        return std::nullopt;
    }
    // A non-zero exit code counts as no answer: `systemctl is-active` reports an inactive unit
    // that way, and the caller gets nullopt.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

AvahiFacts readAvahi() {
    AvahiFacts facts;
    facts.daemonInstalled = !findProgram(QStringLiteral("avahi-daemon")).isEmpty();
    // A connection of its own: this runs off the main thread and must not share its state.
    const QString name =
        QStringLiteral("orrila-doctor-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        // The inner scope destroys this handle before disconnectFromBus() is called, since Qt
        // wants no user of the connection left by then.
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SystemBus, name);
        facts.systemBusReachable = bus.isConnected();
        if (facts.systemBusReachable && bus.interface())
            facts.daemonOnBus =
                bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Avahi"));
    }
    // Qt keeps named connections in a registry. As each call makes a new name, skipping this would
    // leave one more connection open per read.
    QDBusConnection::disconnectFromBus(name);
    return facts;
}

bool nssMdnsInstalled() {
    QStringList folders = {QStringLiteral("/lib"), QStringLiteral("/usr/lib"),
                           QStringLiteral("/lib64"), QStringLiteral("/usr/lib64")};
    // Multiarch systems keep libraries one level deeper, for example in /usr/lib/x86_64-linux-gnu.
    for (const QString& base : {QStringLiteral("/lib"), QStringLiteral("/usr/lib")})
        for (const QString& multiarch :
             QDir(base).entryList({QStringLiteral("*-linux-gnu*")}, QDir::Dirs))
            folders.append(base + u'/' + multiarch);
    // The pattern covers variants such as libnss_mdns4_minimal.so.2. A folder that does not exist
    // simply lists nothing.
    for (const QString& folder : folders)
        if (!QDir(folder).entryList({QStringLiteral("libnss_mdns*.so.2")}, QDir::Files).isEmpty())
            return true;
    return false;
}

UfwFacts readUfw() {
    UfwFacts facts;
    facts.config = readFile(QStringLiteral("/etc/ufw/ufw.conf"));
    const std::optional<QString> before = readFile(QStringLiteral("/etc/ufw/before.rules"));
    const std::optional<QString> user = readFile(QStringLiteral("/etc/ufw/user.rules"));
    // The rules are set only when both files were readable, as half of them could mislead. The
    // newline keeps the last line of one from running into the first of the other.
    if (before && user)
        facts.rules = *before + u'\n' + *user;
    return facts;
}

FirewalldFacts readFirewalld() {
    FirewalldFacts facts;
    const std::optional<QString> state =
        run(QStringLiteral("firewall-cmd"), {QStringLiteral("--state")});
    facts.running = state && state->trimmed() == QLatin1String("running");
    // Without a running daemon the zone queries would fail too, so the remaining fields keep their
    // defaults.
    if (!facts.running)
        return facts;
    facts.defaultZone = run(QStringLiteral("firewall-cmd"), {QStringLiteral("--get-default-zone")})
                            .value_or(QString())
                            .trimmed();
    facts.activeZones = run(QStringLiteral("firewall-cmd"), {QStringLiteral("--get-active-zones")})
                            .value_or(QString());
    QStringList zones = activeZoneInterfaces(facts.activeZones).keys();
    zones.append(facts.defaultZone);
    // The default zone is often active as well. With "public" in both places, the contains() check
    // makes the second one cost no further command.
    for (const QString& zone : zones)
        if (!zone.isEmpty() && !facts.zoneListings.contains(zone))
            facts.zoneListings.insert(
                zone, run(QStringLiteral("firewall-cmd"),
                          {QStringLiteral("--zone=") + zone, QStringLiteral("--list-all")})
                          .value_or(QString()));
    return facts;
}

PacketFilterFacts readPacketFilter() {
    PacketFilterFacts facts;
    facts.nftRuleset =
        run(QStringLiteral("nft"), {QStringLiteral("list"), QStringLiteral("ruleset")});
    // Only a failed nft leads here. An empty ruleset from a successful call is a real answer and
    // is kept.
    if (!facts.nftRuleset) {
        // Without root, the rules the nftables service loaded are the readable stand-in.
        const std::optional<QString> active = run(
            QStringLiteral("systemctl"), {QStringLiteral("is-active"), QStringLiteral("nftables")});
        if (active && active->trimmed() == QLatin1String("active"))
            facts.nftRuleset = readFile(QStringLiteral("/etc/nftables.conf"));
        // iptables-nft's rules are part of nft's ruleset; iptables-save is only for the rest.
        facts.iptablesRules = run(QStringLiteral("iptables-save"), {});
    }
    return facts;
}

QList<InterfaceFacts> readInterfaces() {
    QList<InterfaceFacts> list;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const QNetworkInterface::InterfaceFlags flags = interface.flags();
        // The values follow the field order of InterfaceFacts. Five of them are bool, so a swapped
        // pair would still compile.
        list.append({interface.name(), flags.testFlag(QNetworkInterface::IsUp),
                     flags.testFlag(QNetworkInterface::IsRunning),
                     flags.testFlag(QNetworkInterface::CanMulticast),
                     flags.testFlag(QNetworkInterface::IsLoopBack),
                     !interface.addressEntries().isEmpty()});
    }
    return list;
}

PhoneReachFacts tryPhone(const SystemReader::PhoneAddress& phone) {
    // Starts as reached; only the failure paths below change the outcome.
    PhoneReachFacts facts{phone.name, phone.host, phone.port, PhoneReachFacts::Outcome::reached};
    // Asks the system's own resolver and blocks, so the result shows how names resolve on this
    // machine.
    const QHostInfo info = QHostInfo::fromName(phone.host);
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        facts.outcome = PhoneReachFacts::Outcome::nameUnresolved;
        return facts;
    }
    QTcpSocket socket;
    // Only the first address is tried, so the outcome describes that one.
    socket.connectToHost(info.addresses().constFirst(), phone.port);
    if (socket.waitForConnected(connectTimeoutMs)) {
        socket.abort();
        return facts;
    }
    // A refusal means something answered but took no connection on the port. Other errors, a
    // timeout included, count as noAnswer.
    facts.outcome = socket.error() == QAbstractSocket::ConnectionRefusedError
                        ? PhoneReachFacts::Outcome::refused
                        : PhoneReachFacts::Outcome::noAnswer;
    return facts;
}

} // namespace

SystemFacts LinuxSystemReader::read(const QList<PhoneAddress>& phones) {
    SystemFacts facts;
    facts.osRelease = readFile(QStringLiteral("/etc/os-release")).value_or(QString());
    facts.avahi = readAvahi();
    facts.names = {readFile(QStringLiteral("/etc/nsswitch.conf")), nssMdnsInstalled()};
    facts.ufw = readUfw();
    facts.firewalld = readFirewalld();
    facts.packetFilter = readPacketFilter();
    facts.interfaces = readInterfaces();
    facts.networkManager = !findProgram(QStringLiteral("nmcli")).isEmpty();
    for (const PhoneAddress& phone : phones)
        facts.phones.append(tryPhone(phone));
    return facts;
}
