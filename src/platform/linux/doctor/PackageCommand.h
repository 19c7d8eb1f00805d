#pragma once

#include <QString>

// The command that installs a package on this distribution, from /etc/os-release's text.
// `debianName` is the Debian package; other families get their own name for it.
QString installCommand(const QString& osRelease, const QString& debianName);
