#pragma once

#include <QString>

// Text rules shared by the records: equality is canonical equivalence, ordering is by Unicode
// scalar values after canonical normalisation, and case-insensitive means Unicode case folding.
namespace Text {
[[nodiscard]] bool equals(const QString& a, const QString& b);
[[nodiscard]] bool less(const QString& a, const QString& b);
[[nodiscard]] bool equalsIgnoringCase(const QString& a, const QString& b);
} // namespace Text
