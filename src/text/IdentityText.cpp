/*
 * Splits a fingerprint into grapheme clusters with ICU and builds both display forms from the end
 * of that list, so their lengths count what a reader sees as characters, not UTF-16 units. The
 * look-alike rule rests on the short form alone.
 */
#include "text/IdentityText.h"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

namespace {
constexpr qsizetype shownLength = 8;
constexpr qsizetype comparedLength = 16;
constexpr qsizetype groupLength = 4;

// A list shorter than count comes back whole: 5 clusters with count 8 start at 0, not at -3.
QStringList lastOf(const QStringList& clusters, qsizetype count) {
    return clusters.mid(std::max<qsizetype>(0, clusters.size() - count));
}
} // namespace

QStringList IdentityText::graphemes(const QString& text) {
    QStringList result;
    if (text.isEmpty())
        return result;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        // Without ICU's data every code unit stands alone; better than losing the text.
        for (const QChar c : text)
            result.append(QString(c));
        return result;
    }
    // Borrows the text's buffer without copying it, so text must stay alive and unchanged until
    // the loop below ends.
    const icu::UnicodeString alias(false, reinterpret_cast<const UChar*>(text.utf16()),
                                   int32_t(text.size()));
    it->setText(alias);
    int32_t start = it->first();
    // ICU's offsets count UTF-16 units, so they index the QString directly. start must take the
    // old end before end moves on.
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next())
        result.append(text.mid(start, end - start));
    return result;
}

QString IdentityText::shown(const QString& fingerprint) {
    return lastOf(graphemes(fingerprint), shownLength).join(QString());
}

QString IdentityText::compared(const QString& fingerprint) {
    const QStringList clusters = IdentityText::graphemes(fingerprint);
    const QStringList tail = lastOf(clusters, comparedLength);
    // Grouped from the end, so the last group is the one the pairing view ends with.
    QStringList groups;
    // A short group can only be the first: 10 clusters are cut at 6 and 2, giving groups of 2, 4
    // and 4.
    for (qsizetype end = tail.size(); end > 0; end -= groupLength) {
        const qsizetype start = std::max<qsizetype>(0, end - groupLength);
        groups.prepend(tail.mid(start, end - start).join(QString()));
    }
    const QString text = groups.join(u' ');
    return clusters.size() > comparedLength ? QStringLiteral("\u2026") + text : text;
}

// Letter case is ignored on both sides, so one fingerprint written in two cases is the same
// identity, not a look-alike.
bool IdentityText::looksAlike(const QString& remembered, const QString& advertised) {
    return remembered.compare(advertised, Qt::CaseInsensitive) != 0 &&
           shown(remembered).compare(shown(advertised), Qt::CaseInsensitive) == 0;
}
