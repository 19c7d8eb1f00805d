#pragma once

#include <QString>
#include <QStringList>

// The window names its images by their symbol names ("arrow.clockwise"); the desktop knows them by
// freedesktop icon names. This is the one table between the two.
namespace IconNames {
// Theme icon names for a symbol, preferred first; empty for an unknown symbol.
[[nodiscard]] QStringList themeNames(const QString& symbol);
// Every symbol the views use.
[[nodiscard]] QStringList symbols();
} // namespace IconNames
