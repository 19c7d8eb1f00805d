#pragma once

#include <QString>
#include <QStringList>

// Finds the numbers in a text that may be one-time codes: a number of the right shape counts only
// when a keyword about codes, passwords or logins stands within 80 UTF-16 units of it.
namespace OtpFinder {
[[nodiscard]] QStringList codes(const QString& text);
}
