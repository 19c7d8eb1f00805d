#pragma once

#include <QString>

// Turning an item's file name into names the folder can really hold. Linux cannot store NUL or
// "/" in a name and limits a name to 255 bytes of UTF-8; rather than failing later on the move,
// such names are mended here and every numbered candidate is shortened to fit.
namespace SafeFileName {

inline constexpr qsizetype maxBytes = 255;

// NUL, "/", unpaired surrogates (which have no UTF-8 form) and characters that disguise a name
// (bidirectional controls such as U+202E, other invisible format characters except the zero-width
// joiner and non-joiner) each become "_".
[[nodiscard]] QString mended(const QString& name);

struct Parts {
    QString stem;
    QString suffix; // "." + extension, or empty
};
// The extension is what follows the last "."; a name whose only "." is its first character (such
// as .profile) has none, nor has a name ending in ".".
[[nodiscard]] Parts split(const QString& name);

// stem + suffix for n == 1, stem + " (n)" + suffix after that. When that exceeds 255 bytes the stem
// is cut at a character (grapheme) boundary, never inside a surrogate pair; a suffix longer than 32
// bytes is cut too when the stem alone cannot make room.
[[nodiscard]] QString candidate(const Parts& parts, qint64 n);

// A name that is one path component and that the file system can hold as given.
[[nodiscard]] bool isSingleComponent(const QString& name);

[[nodiscard]] qsizetype utf8Length(QStringView text);

} // namespace SafeFileName
