/*
 * Builds the install command for a package by finding the distribution family in the os-release
 * text and then picking that family's package manager and package name. Debian is the fallback
 * throughout, for unknown systems as well as for empty text.
 */
#include "platform/linux/doctor/PackageCommand.h"

#include <QHash>
#include <QStringList>

namespace {

enum class Family { debian, fedora, arch, suse };

// ID and ID_LIKE name the distribution and the ones it follows.
Family family(const QString& osRelease) {
    QStringList ids;
    for (const QString& line : osRelease.split(u'\n')) {
        const QString trimmed = line.trimmed();
        // Matching at the start of the line keeps VERSION_ID= and similar keys out.
        if (trimmed.startsWith(QLatin1String("ID=")) ||
            trimmed.startsWith(QLatin1String("ID_LIKE=")))
            ids += trimmed.section(u'=', 1).remove(u'"').remove(u'\'').split(u' ');
    }
    // The first known id decides, in file order. With ID=linuxmint and ID_LIKE="ubuntu debian",
    // "linuxmint" matches nothing and "ubuntu" gives debian.
    for (const QString& id : ids) {
        if (id == QLatin1String("debian") || id == QLatin1String("ubuntu"))
            return Family::debian;
        if (id == QLatin1String("fedora") || id == QLatin1String("rhel"))
            return Family::fedora;
        if (id == QLatin1String("arch"))
            return Family::arch;
        // The prefix covers ids such as opensuse-leap and opensuse-tumbleweed.
        if (id.startsWith(QLatin1String("opensuse")) || id == QLatin1String("suse"))
            return Family::suse;
    }
    return Family::debian;
}

} // namespace

QString installCommand(const QString& osRelease, const QString& debianName) {
    static const QHash<QString, QString> elsewhere = {
        {QStringLiteral("avahi-daemon"), QStringLiteral("avahi")},
        {QStringLiteral("libnss-mdns"), QStringLiteral("nss-mdns")},
    };
    // A package that is not in the table keeps its Debian name everywhere.
    const QString other = elsewhere.value(debianName, debianName);
    switch (family(osRelease)) {
    case Family::fedora:
        return QStringLiteral("sudo dnf install ") + other;
    case Family::arch:
        return QStringLiteral("sudo pacman -S ") + other;
    case Family::suse:
        return QStringLiteral("sudo zypper install ") + other;
    case Family::debian:
        break;
    }
    return QStringLiteral("sudo apt install ") + debianName;
}
