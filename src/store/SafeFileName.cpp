#include "store/SafeFileName.h"

#include <QTextBoundaryFinder>

namespace {

constexpr qsizetype keptSuffixBytes = 32;

qsizetype unitBytes(char16_t unit) {
    if (unit < 0x80)
        return 1;
    if (unit < 0x800)
        return 2;
    return QChar::isSurrogate(unit) ? 2 : 3; // a pair makes four
}

bool splitsPair(const QString& text, qsizetype at) {
    return at > 0 && at < text.size() && text[at - 1].isHighSurrogate() &&
           text[at].isLowSurrogate();
}

// The longest start of `text` that ends on a grapheme boundary and takes at most `budget` bytes;
// falls back to a code point boundary when even the first grapheme is too long. Some Qt versions
// report a grapheme boundary after every code unit of a text holding certain signs (U+0C3D), so a
// boundary inside a surrogate pair is skipped.
QString leadingWithin(const QString& text, qsizetype budget) {
    if (SafeFileName::utf8Length(text) <= budget)
        return text;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype best = 0;
    qsizetype bytes = 0;
    for (qsizetype next = graphemes.toNextBoundary(); next > 0; next = graphemes.toNextBoundary()) {
        if (splitsPair(text, next))
            continue;
        bytes += SafeFileName::utf8Length(QStringView(text).mid(best, next - best));
        if (bytes > budget)
            break;
        best = next;
    }
    if (best == 0) {
        bytes = 0;
        for (qsizetype i = 0; i < text.size();) {
            const qsizetype width = splitsPair(text, i + 1) ? 2 : 1;
            bytes += SafeFileName::utf8Length(QStringView(text).mid(i, width));
            if (bytes > budget)
                break;
            i += width;
            best = i;
        }
    }
    return text.left(best);
}

// Characters that change how a name reads without showing themselves: the bidirectional
// embeddings, overrides and isolates, and every other invisible format character (category Cf)
// but the two joiners, which emoji sequences and several scripts need.
bool disguises(char32_t c) {
    if (c == 0x200C || c == 0x200D)
        return false;
    return QChar::category(c) == QChar::Other_Format;
}

} // namespace

namespace SafeFileName {

qsizetype utf8Length(QStringView text) {
    qsizetype bytes = 0;
    for (const QChar c : text)
        bytes += unitBytes(c.unicode());
    return bytes;
}

QString mended(const QString& name) {
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            const char32_t scalar = QChar::surrogateToUcs4(c, name[i + 1]);
            if (disguises(scalar))
                out.append(u'_');
            else
                out.append(QStringView(name).mid(i, 2));
            ++i;
            continue;
        }
        if (c == u'\0' || c == u'/' || c.isSurrogate() || disguises(c.unicode()))
            out.append(u'_');
        else
            out.append(c);
    }
    return out;
}

Parts split(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || dot == name.size() - 1)
        return {name, QString()};
    return {name.left(dot), name.mid(dot)};
}

QString candidate(const Parts& parts, qint64 n) {
    const QString marker = n == 1 ? QString() : QStringLiteral(" (%1)").arg(n);
    const qsizetype available = maxBytes - utf8Length(marker);
    const qsizetype stemBytes = utf8Length(parts.stem);
    if (stemBytes + utf8Length(parts.suffix) <= available)
        return parts.stem + marker + parts.suffix;
    const QString suffix =
        leadingWithin(parts.suffix, std::max(keptSuffixBytes, available - stemBytes));
    const QString stem = leadingWithin(parts.stem, available - utf8Length(suffix));
    return stem + marker + suffix;
}

bool isSingleComponent(const QString& name) {
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') &&
           !name.contains(u'\0') && QStringView(name).isValidUtf16() &&
           utf8Length(name) <= maxBytes;
}

} // namespace SafeFileName
