#include "text/Text.h"

#include <unicode/unistr.h>

namespace {

QString nfc(const QString& s) {
    return s.normalized(QString::NormalizationForm_C);
}

} // namespace

namespace Text {

bool equals(const QString& a, const QString& b) {
    return a == b || nfc(a) == nfc(b);
}

bool less(const QString& a, const QString& b) {
    // UTF-16 order differs from scalar order once surrogates meet U+E000..U+FFFF, so walk scalars.
    const QString x = nfc(a);
    const QString y = nfc(b);
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < x.size() && j < y.size()) {
        char32_t cx = x.at(i).unicode();
        char32_t cy = y.at(j).unicode();
        if (QChar::isHighSurrogate(cx) && i + 1 < x.size() && x.at(i + 1).isLowSurrogate()) {
            cx = QChar::surrogateToUcs4(x.at(i), x.at(i + 1));
            ++i;
        }
        if (QChar::isHighSurrogate(cy) && j + 1 < y.size() && y.at(j + 1).isLowSurrogate()) {
            cy = QChar::surrogateToUcs4(y.at(j), y.at(j + 1));
            ++j;
        }
        if (cx != cy)
            return cx < cy;
        ++i;
        ++j;
    }
    return (x.size() - i) < (y.size() - j);
}

bool equalsIgnoringCase(const QString& a, const QString& b) {
    // Full Unicode case folding (ß matches SS), which QString's simple folding does not do.
    const auto fold = [](const QString& s) {
        const QString n = nfc(s);
        icu::UnicodeString u(reinterpret_cast<const UChar*>(n.utf16()), int32_t(n.size()));
        u.foldCase();
        return QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length())
            .normalized(QString::NormalizationForm_C);
    };
    return fold(a) == fold(b);
}

} // namespace Text
