/*
 * Writes a list of strings as JSON text in UTF-16 and converts it to UTF-8 once at the end. Each
 * string is walked unit by unit: valid surrogate pairs are copied whole, and the remaining units
 * are either escaped or passed through.
 */
#include "store/IndexKey.h"

namespace {

void appendEscapedUnit(QString& out, char16_t unit) {
    static constexpr char hex[] = "0123456789abcdef";
    out.append(u"\\u");
    for (int shift = 12; shift >= 0; shift -= 4)
        out.append(QLatin1Char(hex[(unit >> shift) & 0xf]));
}

void appendString(QString& out, QStringView text) {
    out.append(u'"');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // A pair must be taken together; handled singly, each half would reach the default case
        // and be escaped as if unpaired.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out.append(text.mid(i, 2));
            ++i;
            continue;
        }
        switch (c) {
        case u'"':
            out.append(u"\\\"");
            break;
        case u'\\':
            out.append(u"\\\\");
            break;
        case u'/':
            out.append(u"\\/");
            break;
        case u'\b':
            out.append(u"\\b");
            break;
        case u'\f':
            out.append(u"\\f");
            break;
        case u'\n':
            out.append(u"\\n");
            break;
        case u'\r':
            out.append(u"\\r");
            break;
        case u'\t':
            out.append(u"\\t");
            break;
        default:
            // Unpaired surrogates have no UTF-8 form; escaping them keeps distinct names distinct.
            if (c < 0x20 || QChar::isSurrogate(c))
                appendEscapedUnit(out, c);
            else
                out.append(QChar(c));
        }
    }
    out.append(u'"');
}

} // namespace

namespace IndexKey {

// Quotes and commas keep the boundaries between texts: "a" and "b" give ["a","b"], while the
// single text "a,b" gives ["a,b"]. An empty list gives [].
QByteArray compactJsonArray(const QStringList& texts) {
    QString json(u'[');
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i > 0)
            json.append(u',');
        appendString(json, texts[i]);
    }
    json.append(u']');
    // No unpaired surrogate is left by now, so the conversion replaces nothing.
    return json.toUtf8();
}

} // namespace IndexKey
