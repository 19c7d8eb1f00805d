#pragma once

#include <QString>
#include <QStringList>
#include <unicode/regex.h>

// Finds the numbers in a text that may be one-time codes: a number of the right shape counts only
// when a keyword about codes, passwords or logins stands within 80 UTF-16 units of it.
namespace OtpFinder {

// Codes are looked for in this many leading UTF-16 units at most, so that an absurdly long body
// costs a bounded amount of work; a code further on is not offered.
inline constexpr qsizetype searchedUnits = 64 * 1024;

// Work linear in min(text size, searchedUnits): two regular expression scans and one merge.
[[nodiscard]] QStringList codes(const QString& text);

// The two patterns behind it, compiled once (the benchmark measures them alone as its baseline).
[[nodiscard]] const icu::RegexPattern& contextPattern();
[[nodiscard]] const icu::RegexPattern& numbersPattern();

} // namespace OtpFinder
