// The connection doctor's rules as tables of what real systems hold: ufw on and off with and
// without the mDNS rule, firewalld zones, nsswitch hosts lines, no Avahi daemon, packet filters,
// interfaces and phones that cannot be reached.
#include "platform/linux/doctor/Diagnosis.h"

#include <gtest/gtest.h>

namespace {

// Whole os-release texts, as the rules receive them. The distribution decides the install command
// a row expects: apt for Debian, pacman for Arch, dnf for Fedora.
const QString debian =
    QStringLiteral("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n");
const QString ubuntu = QStringLiteral("NAME=\"Ubuntu\"\nID=ubuntu\nID_LIKE=debian\n");
const QString fedora = QStringLiteral("NAME=\"Fedora Linux\"\nID=fedora\n");
const QString arch = QStringLiteral("NAME=\"Arch Linux\"\nID=arch\n");

// The fix command when the rule finds something; absent when it finds nothing.
using Expected = std::optional<QString>;

// Keeps two outcomes apart: an absent value means the rule found nothing, while an empty string
// means it found a problem that has no command to offer. A row expecting one does not accept the
// other.
std::optional<QString> fixOf(const std::optional<Finding>& finding) {
    if (!finding)
        return std::nullopt;
    return finding->fix;
}

// For rules that return a list. An empty list counts as nothing found, just as an absent finding
// does in the other overload.
std::optional<QString> fixOf(const QList<Finding>& findings) {
    if (findings.isEmpty())
        return std::nullopt;
    QStringList fixes;
    for (const Finding& finding : findings)
        fixes.append(finding.fix);
    // One fix comes out unchanged, so a row with a plain command also demands exactly one finding:
    // a second one would add the separator and its own fix, and the comparison would fail.
    return fixes.join(QStringLiteral("\n--\n"));
}

// The three facts are given by position: system bus reachable, daemon running, daemon installed.
// {true, false, true} is therefore a daemon that is installed but not running.
struct AvahiCase {
    const char* label;
    AvahiFacts facts;
    QString osRelease;
    Expected fix;
};

TEST(DoctorRules, AvahiDaemon) {
    // The first broken layer decides the fix. Without a system bus the daemon counts as not
    // running too, yet only the start of dbus is expected. A missing package needs two commands,
    // the install and then the enabling, separated by a newline.
    const AvahiCase cases[] = {
        {"running", {true, true, true}, debian, std::nullopt},
        {"no system bus", {false, false, true}, debian, "sudo systemctl start dbus"},
        {"installed, not running",
         {true, false, true},
         debian,
         "sudo systemctl enable --now avahi-daemon"},
        {"not installed (Debian)",
         {true, false, false},
         debian,
         "sudo apt install avahi-daemon\nsudo systemctl enable --now avahi-daemon"},
        {"not installed (Arch)",
         {true, false, false},
         arch,
         "sudo pacman -S avahi\nsudo systemctl enable --now avahi-daemon"},
    };
    for (const AvahiCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::optional<Finding> finding = avahiFinding(c.facts, c.osRelease);
        // EXPECT rather than ASSERT, so a failing row does not stop the later ones; the trace
        // above names the row in the failure message.
        EXPECT_EQ(fixOf(finding), c.fix);
        if (finding) {
            EXPECT_EQ(finding->check, "avahi");
            // With the bus unreachable the text has to blame D-Bus, since nothing can be told
            // about Avahi through it.
            EXPECT_TRUE(finding->problem.contains(c.facts.systemBusReachable ? "Avahi" : "D-Bus"));
        }
    }
}

// An absent nsswitch text stands for a missing file. The flag tells whether the mDNS module for
// name lookups is installed.
struct NamesCase {
    const char* label;
    std::optional<QString> nsswitch;
    bool installed;
    QString osRelease;
    Expected fix;
};

TEST(DoctorRules, LocalNameResolution) {
    // A whole file rather than a single line: the rule has to pick out the hosts line among the
    // other databases.
    const QString debianLine =
        QStringLiteral("passwd:         files\ngroup:          files\n"
                       "hosts:          files mdns4_minimal [NOTFOUND=return] dns myhostname\n"
                       "networks:       files\n");
    // The expected sed command keeps the sources already on the hosts line and puts the mDNS entry
    // after files, or first where there is no files: "files dns" becomes "files mdns4_minimal
    // [NOTFOUND=return] dns", and "dns" becomes "mdns4_minimal [NOTFOUND=return] dns". In the
    // Ubuntu row it lands before resolve, and the trailing comment is dropped. A commented-out
    // hosts line does not count, and a tab after the colon is accepted.
    const NamesCase cases[] = {
        {"Debian with libnss-mdns", debianLine, true, debian, std::nullopt},
        {"Fedora's mdns_minimal", "hosts: files mdns_minimal [NOTFOUND=return] resolve", true,
         fedora, std::nullopt},
        {"mdns4 after dns", "hosts:\tdns mdns4", true, debian, std::nullopt},
        {"no mdns entry", "hosts:          files dns\n", true, debian,
         "sudo sed -i 's/^hosts:.*/hosts: files mdns4_minimal [NOTFOUND=return] dns/' "
         "/etc/nsswitch.conf"},
        {"Ubuntu with resolved only",
         "hosts: files resolve [!UNAVAIL=return] dns myhostname # from systemd", true, ubuntu,
         "sudo sed -i 's/^hosts:.*/hosts: files mdns4_minimal [NOTFOUND=return] resolve "
         "[!UNAVAIL=return] dns myhostname/' /etc/nsswitch.conf"},
        {"mdns only in a comment", "#hosts: files mdns4_minimal\nhosts: dns", true, debian,
         "sudo sed -i 's/^hosts:.*/hosts: mdns4_minimal [NOTFOUND=return] dns/' "
         "/etc/nsswitch.conf"},
        {"no nsswitch.conf", std::nullopt, true, debian,
         "echo 'hosts: files mdns4_minimal [NOTFOUND=return] dns' | sudo tee -a "
         "/etc/nsswitch.conf"},
        {"libnss-mdns missing (Debian)", "hosts: files dns", false, debian,
         "sudo apt install libnss-mdns"},
        {"nss-mdns missing (Fedora)", "hosts: files dns", false, fedora,
         "sudo dnf install nss-mdns"},
    };
    for (const NamesCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The package is judged before the line: "hosts: files dns" without the module expects the
        // install command alone, while the same sources with the module expect the sed command.
        const std::optional<Finding> finding =
            nameResolutionFinding({c.nsswitch, c.installed}, c.osRelease);
        EXPECT_EQ(fixOf(finding), c.fix);
        if (finding) {
            EXPECT_TRUE(finding->problem.contains(".local"));
        }
    }
}

// The rules text is either the content of the rule files or the output of ufw status; absent means
// it could not be read. A bool is enough for the outcome because this rule has a single fix.
struct UfwCase {
    const char* label;
    std::optional<QString> config;
    std::optional<QString> rules;
    bool findsSomething;
};

TEST(DoctorRules, Ufw) {
    const QString on = QStringLiteral("# /etc/ufw/ufw.conf\nENABLED=yes\nLOGLEVEL=low\n");
    const QString off = QStringLiteral("ENABLED=no\nLOGLEVEL=low\n");
    const QString userSsh =
        QStringLiteral("*filter\n:ufw-user-input - [0:0]\n"
                       "-A ufw-user-input -p tcp --dport 22 -j ACCEPT\nCOMMIT\n");
    // The mDNS rule is appended after the COMMIT line of the SSH text, so its row relies on the
    // rule being recognised line by line, wherever it stands in the text.
    const QString userMdns =
        userSsh + QStringLiteral("-A ufw-user-input -p udp --dport 5353 -j ACCEPT\n");
    // The right port with the wrong protocol. mDNS runs over UDP, so this must still lead to a
    // finding.
    const QString userMdnsTcp =
        userSsh + QStringLiteral("-A ufw-user-input -p tcp --dport 5353 -j ACCEPT\n");
    const QString beforeDefault =
        QStringLiteral("# allow MULTICAST mDNS for service discovery\n"
                       "-A ufw-before-input -p udp -d 224.0.0.251 --dport 5353 -j ACCEPT\n");
    // The same rule as in the default before.rules, but behind a comment sign: a plain search for
    // 5353 would wrongly take it as allowed.
    const QString beforeCommented =
        QStringLiteral("# -A ufw-before-input -p udp -d 224.0.0.251 --dport 5353 -j ACCEPT\n");
    const QString statusSsh =
        QStringLiteral("Status: active\n\nTo                         Action      From\n"
                       "--                         ------      ----\n"
                       "22/tcp                     ALLOW       Anywhere\n");
    const QString statusMdns =
        statusSsh + QStringLiteral("5353/udp                   ALLOW       Anywhere\n"
                                   "5353/udp (v6)              ALLOW       Anywhere (v6)\n");
    // An application profile appears in the status by its name, with no port number, and here with
    // "ALLOW IN" instead of "ALLOW".
    const QString statusProfile =
        statusSsh + QStringLiteral("mDNS                       ALLOW IN    Anywhere\n");
    // A status text outweighs the configuration: "Status: inactive" gives no finding although
    // ENABLED=yes, and "Status: active" is enough without any configuration. When ufw is on and
    // its rules cannot be read, a finding is expected, because nothing shows that mDNS is allowed.
    const UfwCase cases[] = {
        {"not installed", std::nullopt, std::nullopt, false},
        {"off", off, std::nullopt, false},
        {"off, rules without mDNS", off, beforeCommented + userSsh, false},
        {"on, rules unreadable without root", on, std::nullopt, true},
        {"on, with the user rule", on, beforeCommented + userMdns, false},
        {"on, with the default before.rules", on, beforeDefault + userSsh, false},
        {"on, mDNS rule commented out", on, beforeCommented + userSsh, true},
        {"on, only TCP 5353", on, beforeCommented + userMdnsTcp, true},
        {"status: active, SSH only", std::nullopt, statusSsh, true},
        {"status: active, 5353/udp allowed", std::nullopt, statusMdns, false},
        {"status: active, mDNS profile allowed", std::nullopt, statusProfile, false},
        {"status: inactive", on, "Status: inactive\n", false},
    };
    for (const UfwCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::optional<Finding> finding = ufwFinding({c.config, c.rules});
        // Both branches are spelled as Expected so that they share one type. The empty one means
        // no finding at all, not a finding with an empty fix.
        EXPECT_EQ(fixOf(finding),
                  c.findsSomething ? Expected("sudo ufw allow 5353/udp") : Expected());
        if (finding) {
            EXPECT_TRUE(finding->problem.contains("5353"));
        }
    }
}

// The facts are given by position: whether firewalld runs, its default zone, the text listing the
// active zones, and the listing of each zone by name.
struct FirewalldCase {
    const char* label;
    FirewalldFacts facts;
    QStringList interfaces;
    Expected fix;
    QString problemWords;
};

// Builds a zone listing. The interfaces line stays blank because the rows state which interface
// belongs to which zone through the active zones text.
QString listing(const QString& zone, const QString& services, const QString& ports = {},
                const QString& target = QStringLiteral("default")) {
    // The values go in by placeholder number, not by position in the text: %4, the target, stands
    // before %2 and %3.
    return QStringLiteral("%1 (active)\n  target: %4\n  icmp-block-inversion: no\n"
                          "  interfaces: \n  sources: \n  services: %2\n  ports: %3\n"
                          "  protocols: \n  forward: yes\n")
        .arg(zone, services, ports, target);
}

// Two commands because --permanent changes only the stored configuration; the reload brings it
// into the running firewall.
QString fixFor(const QString& zone) {
    return QStringLiteral("sudo firewall-cmd --zone=%1 --add-service=mdns --permanent\n"
                          "sudo firewall-cmd --reload")
        .arg(zone);
}

TEST(DoctorRules, FirewalldZones) {
    const QString publicWithout = listing("public", "dhcpv6-client ssh");
    const QString publicWith = listing("public", "dhcpv6-client mdns ssh");
    const QString homeWith = listing("home", "dhcpv6-client mdns samba-client ssh");
    const QString homeWithout = listing("home", "dhcpv6-client ssh");
    // The shape of the active zones list: the zone's name at the start of a line, its interfaces
    // indented below it and separated by spaces.
    const QString wifiInPublic = QStringLiteral("public\n  interfaces: wlp2s0\n");
    const QString wifiInHome = QStringLiteral("home\n  interfaces: wlp2s0 enp3s0\n");
    const QStringList wifi = {QStringLiteral("wlp2s0")};
    // The zone holding the interface decides, and the default zone counts only when the interface
    // is in none. With home as default and wlp2s0 in public, a missing mdns in public is reported
    // although home has it; the other way round nothing is. An open 5353/udp port or the target
    // ACCEPT serves as well as the service. Without a usable interface the default zone is still
    // judged.
    const FirewalldCase cases[] = {
        {"not running", {false, "public", {}, {{"public", publicWithout}}}, wifi, std::nullopt, {}},
        {"default zone with mdns",
         {true, "public", {}, {{"public", publicWith}}},
         wifi,
         std::nullopt,
         {}},
        {"default zone without mdns, interface in no zone",
         {true, "public", {}, {{"public", publicWithout}}},
         wifi,
         fixFor("public"),
         "the default zone"},
        {"default zone fixed, interface's zone not",
         {true, "home", wifiInPublic, {{"home", homeWith}, {"public", publicWithout}}},
         wifi,
         fixFor("public"),
         u"not the default zone \u201chome\u201d"_qs},
        {"interface's zone has mdns, default zone not",
         {true, "home", wifiInPublic, {{"home", homeWithout}, {"public", publicWith}}},
         wifi,
         std::nullopt,
         {}},
        {"interface in the default zone without mdns",
         {true, "home", wifiInHome, {{"home", homeWithout}}},
         wifi,
         fixFor("home"),
         "wlp2s0"},
        {"port 5353/udp open instead of the service",
         {true, "public", wifiInPublic, {{"public", listing("public", "ssh", "5353/udp")}}},
         wifi,
         std::nullopt,
         {}},
        {"trusted zone",
         {true, "trusted", {}, {{"trusted", listing("trusted", "", "", "ACCEPT")}}},
         wifi,
         std::nullopt,
         {}},
        {"no usable interface, default zone without mdns",
         {true, "public", {}, {{"public", publicWithout}}},
         {},
         fixFor("public"),
         "public"},
    };
    for (const FirewalldCase& c : cases) {
        SCOPED_TRACE(c.label);
        const QList<Finding> findings = firewalldFindings(c.facts, c.interfaces);
        EXPECT_EQ(fixOf(findings), c.fix);
        if (!findings.isEmpty()) {
            // Where two zones are in play, these words make sure the text names the right one,
            // which the command alone would not explain to the user.
            EXPECT_TRUE(findings.first().problem.contains(c.problemWords))
                << findings.first().problem.toStdString();
        }
    }
}

TEST(DoctorRules, FirewalldActiveZones) {
    // Three forms in one text: a plain zone, one marked "(default)" whose mark must not become
    // part of the key, and one with sources but no interfaces.
    const auto zones = activeZoneInterfaces(QStringLiteral(
        "docker\n  interfaces: docker0\nhome (default)\n  interfaces: wlp2s0 enp3s0\n"
        "trusted\n  sources: 10.0.0.0/8\n"));
    EXPECT_EQ(zones.value("docker"), QStringList{"docker0"});
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(zones.value("home"), (QStringList{"wlp2s0", "enp3s0"}));
    // Needed besides the next check: value() gives an empty list for an unknown key too, so only
    // contains() shows that a zone without interfaces is kept.
    EXPECT_TRUE(zones.contains("trusted"));
    EXPECT_TRUE(zones.value("trusted").isEmpty());
}

// Shared by the nftables and iptables tables, which both judge one saved ruleset as text.
struct RulesetCase {
    const char* label;
    QString ruleset;
    Expected fix;
};

TEST(DoctorRules, Nftables) {
    // An input chain without a policy accepts by default in nftables, so hooking into input is not
    // in itself a problem.
    const QString debianDefault = QStringLiteral(R"(#!/usr/sbin/nft -f

flush ruleset

table inet filter {
	chain input {
		type filter hook input priority filter;
	}
	chain forward {
		type filter hook forward priority filter;
	}
	chain output {
		type filter hook output priority filter;
	}
}
)");
    // The placeholder is the end of the input chain, so each row adds its rule there, with its own
    // tabs and newline, or an empty text for none. The output chain drops as well, but the
    // expected fix concerns input alone.
    const QString dropPolicy = QStringLiteral(R"(table inet filter {
	set allowed { type inet_service; elements = { 22, 80 } }
	chain input {
		type filter hook input priority filter; policy drop;
		ct state established,related accept
		iifname "lo" accept
		tcp dport 22 accept
%1	}
	chain output {
		type filter hook output priority filter; policy drop;
	}
}
)");
    // The fix takes family, table and chain from the ruleset: chain in of table ip fw gives
    // "insert rule ip fw in". It inserts rather than adds, because a rule added at the end would
    // come after an explicit drop and never be reached. The port may be given alone, in a set or
    // by the service name mdns, and accepting the mDNS group counts too.
    const RulesetCase cases[] = {
        {"Debian's default", debianDefault, std::nullopt},
        {"drop policy without mDNS", dropPolicy.arg(""),
         "sudo nft insert rule inet filter input udp dport 5353 accept"},
        {"drop policy with mDNS", dropPolicy.arg("\t\tudp dport 5353 accept\n"), std::nullopt},
        {"drop policy with a set holding 5353",
         dropPolicy.arg("\t\tudp dport { 1900, 5353 } accept\n"), std::nullopt},
        {"drop policy with the mDNS group", dropPolicy.arg("\t\tip daddr 224.0.0.251 accept\n"),
         std::nullopt},
        {"explicit drop, accept policy",
         "table ip fw {\n  chain in {\n    type filter hook input priority 0; policy accept;\n"
         "    udp dport mdns drop\n  }\n}\n",
         "sudo nft insert rule ip fw in udp dport 5353 accept"},
        {"mDNS accepted only in a comment", dropPolicy.arg("\t\t# udp dport 5353 accept\n"),
         "sudo nft insert rule inet filter input udp dport 5353 accept"},
    };
    for (const RulesetCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(fixOf(nftablesFindings(c.ruleset)), c.fix);
    }
}

TEST(DoctorRules, Iptables) {
    // -I puts the rule at the head of INPUT, ahead of a drop already there; -A would place it
    // behind.
    const QString fix = QStringLiteral("sudo iptables -I INPUT -p udp --dport 5353 -j ACCEPT");
    const QString head = QStringLiteral("# Generated by iptables-save\n*filter\n");
    // Two ways to be blocked: the chain's policy drops whatever no rule accepts, or an explicit
    // rule drops 5353 although the policy accepts.
    const RulesetCase cases[] = {
        {"accept policy", head + ":INPUT ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]\nCOMMIT\n",
         std::nullopt},
        {"drop policy without mDNS",
         head + ":INPUT DROP [0:0]\n-A INPUT -p tcp -m tcp --dport 22 -j ACCEPT\nCOMMIT\n", fix},
        {"drop policy with mDNS",
         head + ":INPUT DROP [0:0]\n-A INPUT -p udp -m udp --dport 5353 -j ACCEPT\nCOMMIT\n",
         std::nullopt},
        {"explicit drop",
         head + ":INPUT ACCEPT [0:0]\n-A INPUT -p udp -m udp --dport 5353 -j DROP\nCOMMIT\n", fix},
    };
    for (const RulesetCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(fixOf(iptablesFinding(c.ruleset)), c.fix);
    }
}

struct InterfaceCase {
    const char* label;
    QList<InterfaceFacts> interfaces;
    bool networkManager;
    Expected fix;
};

TEST(DoctorRules, Interfaces) {
    // The flags go by position; the third is multicast and the fourth loopback. docker0 differs
    // from the working Wi-Fi in the second flag alone.
    const InterfaceFacts lo{"lo", true, true, true, true, true};
    const InterfaceFacts wifi{"wlp2s0", true, true, true, false, true};
    const InterfaceFacts wifiNoMulticast{"wlp2s0", true, true, false, false, true};
    const InterfaceFacts wifiDown{"wlp2s0", false, false, true, false, false};
    const InterfaceFacts docker{"docker0", true, false, true, false, true};
    // Loopback only expects an empty fix: a problem without a command. In the NetworkManager row
    // docker0 must neither count as a working connection nor be the interface to bring up, so the
    // command names wlp2s0. Without NetworkManager the same state is answered with ip instead of
    // nmcli.
    const InterfaceCase cases[] = {
        {"Wi-Fi up", {lo, wifi}, true, std::nullopt},
        {"loopback only", {lo}, true, QString()},
        {"multicast off", {lo, wifiNoMulticast}, true, "sudo ip link set dev wlp2s0 multicast on"},
        {"Wi-Fi down, NetworkManager", {lo, docker, wifiDown}, true, "nmcli device connect wlp2s0"},
        {"Wi-Fi down, no NetworkManager", {lo, wifiDown}, false, "sudo ip link set dev wlp2s0 up"},
    };
    for (const InterfaceCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(fixOf(interfaceFinding(c.interfaces, c.networkManager)), c.fix);
    }
}

TEST(DoctorRules, PhoneFoundButUnreachable) {
    using Outcome = PhoneReachFacts::Outcome;
    // The same phone for each outcome, so the differences between the findings come from the
    // outcome and the interfaces passed beside it.
    const auto phone = [](Outcome outcome) {
        return PhoneReachFacts{"Pixel of Ada", "pixel-ada.local", 8443, outcome};
    };
    EXPECT_FALSE(phoneReachFinding(phone(Outcome::reached), {}));

    const std::optional<Finding> unresolved = phoneReachFinding(phone(Outcome::nameUnresolved), {});
    ASSERT_TRUE(unresolved);
    EXPECT_TRUE(unresolved->problem.contains("pixel-ada.local does not resolve"));
    EXPECT_TRUE(unresolved->problem.contains("isolates"));
    // An ordinary host name does go into the command; the loop below covers the names that must
    // not.
    EXPECT_EQ(unresolved->fix, "avahi-resolve --name pixel-ada.local");

    // The host name is the phone's word: never a shell command's.
    for (const char* host : {"x.local; rm -rf ~", "$(reboot).local", "x.local\nsudo rm", "-x.local",
                             "a b.local", "x.local\n"}) {
        SCOPED_TRACE(host);
        // Only the host changes, so the withheld command can be put down to the name. "-x.local"
        // would be read as an option, and the lone trailing newline would slip past a pattern that
        // ends in a plain $.
        PhoneReachFacts hostile = phone(Outcome::nameUnresolved);
        hostile.host = QString::fromUtf8(host);
        const std::optional<Finding> finding = phoneReachFinding(hostile, {});
        // The problem is still reported for such a name; what has to be missing is the command.
        ASSERT_TRUE(finding);
        EXPECT_TRUE(finding->fix.isEmpty()) << finding->fix.toStdString();
    }

    const std::optional<Finding> refused = phoneReachFinding(phone(Outcome::refused), {});
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->problem.contains("refuses connections on port 8443"));
    EXPECT_TRUE(refused->problem.contains("sharing on the phone has probably stopped"));

    // The second argument names VPN interfaces, here wg0, which the text has to mention as a
    // possible reason for the silence.
    const std::optional<Finding> silent = phoneReachFinding(phone(Outcome::noAnswer), {"wg0"});
    ASSERT_TRUE(silent);
    EXPECT_TRUE(silent->problem.contains("does not answer on port 8443"));
    EXPECT_TRUE(silent->problem.contains("VPN on wg0"));
}

TEST(DoctorRules, DiagnosisOfAWholeSystem) {
    // The base for the systems below: each is a copy with a few facts changed, so the findings
    // come from those changes. Facts not set here keep their defaults, which must give no finding.
    SystemFacts healthy;
    healthy.osRelease = debian;
    healthy.avahi = {true, true, true};
    healthy.names = {QStringLiteral("hosts: files mdns4_minimal [NOTFOUND=return] dns"), true};
    healthy.interfaces = {{"lo", true, true, true, true, true},
                          {"wlp2s0", true, true, true, false, true}};
    EXPECT_TRUE(diagnose(healthy).isEmpty());

    // ufw writes nftables rules of its own: judged as ufw, not once more as nftables.
    SystemFacts ufwOn = healthy;
    ufwOn.ufw = {QStringLiteral("ENABLED=yes"),
                 QStringLiteral("-A ufw-user-input -p tcp --dport 22 -j ACCEPT")};
    // An input chain with a drop policy and no mDNS rule, which the nftables rule reports when it
    // is judged by itself.
    ufwOn.packetFilter.nftRuleset =
        QStringLiteral("table ip filter {\n chain INPUT {\n  type filter hook input priority "
                       "filter; policy drop;\n }\n}\n");
    QStringList checks;
    for (const Finding& finding : diagnose(ufwOn))
        checks.append(finding.check);
    // Comparing the whole list checks the order as well, and that no other rule has spoken up.
    EXPECT_EQ(checks, QStringList{"ufw"});

    // A namespace without an Avahi daemon and with loopback only.
    SystemFacts bare = healthy;
    // The bus is reachable and the daemon installed but not running. As a copy of the healthy
    // system it has no ufw findings.
    bare.avahi = {true, false, true};
    bare.interfaces = {{"lo", true, true, true, true, true}};
    bare.phones = {{"Pixel", "pixel.local", 8443, PhoneReachFacts::Outcome::nameUnresolved}};
    checks.clear();
    for (const Finding& finding : diagnose(bare))
        checks.append(finding.check);
    // The order is that of the diagnosis, with this computer's own problems before the phone's.
    EXPECT_EQ(checks, (QStringList{"avahi", "interfaces", "phone"}));

    // What lies between this computer and the phone comes after this computer's own filters.
    SystemFacts filtered = ufwOn;
    // Builds on the system with ufw on, so that a local filter, the network and the phone each
    // have something to report.
    filtered.multicastFiltered = true;
    filtered.phones = {{"Pixel", "10.0.0.7", 8443, PhoneReachFacts::Outcome::refused}};
    checks.clear();
    for (const Finding& finding : diagnose(filtered))
        checks.append(finding.check);
    EXPECT_EQ(checks, (QStringList{"ufw", "multicast", "phone"}));
}

TEST(DoctorRules, MulticastFiltered) {
    EXPECT_FALSE(multicastFinding(false));
    const std::optional<Finding> finding = multicastFinding(true);
    ASSERT_TRUE(finding);
    EXPECT_EQ(finding->check, "multicast");
    // The text has to give both the evidence, that the phone can be reached by its address, and
    // the way round it, since there is no command.
    EXPECT_TRUE(finding->problem.contains("answers at its address"));
    EXPECT_TRUE(finding->problem.contains("Connect by address"));
    // Only the network's owner can act: nothing to paste.
    EXPECT_EQ(finding->fix, "");
}

} // namespace
