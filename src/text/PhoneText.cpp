/*
 * Walks the UTF-16 text one code point at a time and puts a single U+FFFD in place of each one
 * that kept() turns down.
 */
#include "text/PhoneText.h"

namespace {

bool kept(char32_t c) {
    switch (c) {
    case 0x200C: // zero-width non-joiner
    case 0x200D: // zero-width joiner
    case 0x200E: // left-to-right mark
    case 0x200F: // right-to-left mark
    case 0x061C: // Arabic letter mark
        return true;
    default:
        return QChar::category(c) != QChar::Other_Format;
    }
}

} // namespace

namespace PhoneText {

QString shown(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool pair =
            c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const char32_t scalar = pair ? QChar::surrogateToUcs4(c, text[i + 1]) : c.unicode();
        // The pair DB40 DC01 is U+E0001, a format character, so both units become one U+FFFD. A
        // lone surrogate has another category and passes through unchanged.
        if (!kept(scalar))
            out.append(QChar::ReplacementCharacter);
        else if (pair)
            out.append(QStringView(text).mid(i, 2));
        else
            out.append(c);
        if (pair)
            ++i;
    }
    return out;
}

} // namespace PhoneText
