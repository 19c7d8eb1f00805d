/*
 * Decides from the text of nsswitch.conf and the presence of the mDNS library whether `.local`
 * names can be looked up, and offers a shell command when they cannot. The library is checked
 * first, because a hosts entry is of no use without it. After that the parsed hosts line either
 * contains an mdns source, which ends the check, or is rebuilt with one.
 */
#include "platform/linux/doctor/NameResolutionRule.h"

#include "platform/linux/doctor/PackageCommand.h"

#include <QRegularExpression>
#include <QStringList>

std::optional<QStringList> hostsSources(const QString& nsswitch) {
    for (const QString& raw : nsswitch.split(u'\n')) {
        // Cutting at '#' first leaves a commented-out hosts line empty, so it is skipped.
        const QString line = raw.section(u'#', 0, 0).trimmed();
        if (!line.startsWith(QLatin1String("hosts:")))
            continue;
        static const QRegularExpression space(QStringLiteral("\\s+"));
        // "hosts:" is six characters long, so "hosts: files dns" gives "files" and "dns". The
        // first hosts line found wins.
        return line.mid(6).split(space, Qt::SkipEmptyParts);
    }
    return std::nullopt;
}

std::optional<Finding> nameResolutionFinding(const NameResolutionFacts& facts,
                                             const QString& osRelease) {
    const QString check = QStringLiteral("mdns-resolution");
    if (!facts.nssMdnsInstalled)
        // Debian's package also adds itself to the hosts line.
        return Finding{check,
                       QStringLiteral("Names ending in .local cannot be looked up: the mDNS name "
                                      "resolver (nss-mdns) is not installed."),
                       installCommand(osRelease, QStringLiteral("libnss-mdns"))};
    const std::optional<QStringList> sources =
        facts.nsswitch ? hostsSources(*facts.nsswitch) : std::nullopt;
    if (sources) {
        for (const QString& source : *sources)
            if (source.startsWith(QLatin1String("mdns")))
                return std::nullopt;
    }
    // The module goes right after "files", where the package itself puts it.
    QStringList fixed =
        sources.value_or(QStringList{QStringLiteral("files"), QStringLiteral("dns")});
    // indexOf() gives -1 without "files", and the insert then lands at 0, the front. For "files
    // dns" the index is 0, and the result is "files mdns4_minimal [NOTFOUND=return] dns".
    const qsizetype files = fixed.indexOf(QStringLiteral("files"));
    fixed.insert(files + 1, QStringLiteral("mdns4_minimal [NOTFOUND=return]"));
    const QString line = QStringLiteral("hosts: ") + fixed.join(u' ');
    // An existing hosts line is replaced in place; without one, a new line is appended.
    const QString fix =
        sources ? QStringLiteral("sudo sed -i 's/^hosts:.*/%1/' /etc/nsswitch.conf").arg(line)
                : QStringLiteral("echo '%1' | sudo tee -a /etc/nsswitch.conf").arg(line);
    return Finding{check,
                   QStringLiteral("Names ending in .local cannot be looked up: the hosts line of "
                                  "/etc/nsswitch.conf has no mdns entry."),
                   fix};
}
