#include "sms/OtpFinder.h"

#include <QSet>
#include <algorithm>
#include <climits>
#include <memory>
#include <unicode/regex.h>

namespace {

struct Span {
    int32_t start;
    int32_t end;
};

// Compiled once, shared read-only afterwards; each search makes its own matcher.
std::unique_ptr<icu::RegexPattern> compile(const char16_t* pattern, uint32_t flags) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString(pattern), flags, parseError, status));
    if (U_FAILURE(status))
        qFatal("one-time code pattern does not compile: %s", u_errorName(status));
    return compiled;
}

// A matcher over [0, limit) of `text`; lookarounds and word boundaries still see the text beyond,
// so a number running across the limit is not mistaken for a shorter one.
std::unique_ptr<icu::RegexMatcher> matcher(const icu::RegexPattern& pattern,
                                           const icu::UnicodeString& text, int32_t limit) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(text, status));
    if (U_FAILURE(status))
        return nullptr;
    matcher->useTransparentBounds(true);
    matcher->region(0, limit, status);
    return U_SUCCESS(status) ? std::move(matcher) : nullptr;
}

// Calls `found` with every match, left to right.
template <typename Found> void eachMatch(icu::RegexMatcher* matcher, Found found) {
    if (!matcher)
        return;
    UErrorCode status = U_ZERO_ERROR;
    while (matcher->find(status) && U_SUCCESS(status))
        found(Span{matcher->start(status), matcher->end(status)});
}

int32_t gap(const Span& a, const Span& b) {
    return std::max(a.start - b.end, b.start - a.end);
}

} // namespace

const icu::RegexPattern& OtpFinder::contextPattern() {
    static const auto pattern = compile(u"\\b(code|otp|passcode|verification|verify|authentication|"
                                        u"password|security|login|sign.in)\\b",
                                        UREGEX_CASE_INSENSITIVE);
    return *pattern;
}

const icu::RegexPattern& OtpFinder::numbersPattern() {
    static const auto pattern =
        compile(u"(?<![\\p{L}\\p{N}])(?:[0-9]{3}[ -][0-9]{3}|[0-9]{4,8})(?![\\p{L}\\p{N}])", 0);
    return *pattern;
}

namespace OtpFinder {

QStringList codes(const QString& text) {
    // A read-only alias: ICU reads the QString's UTF-16 buffer in place.
    const icu::UnicodeString utext(false, reinterpret_cast<const char16_t*>(text.utf16()),
                                   int32_t(std::min<qsizetype>(text.size(), INT32_MAX)));
    int32_t limit = int32_t(std::min<qsizetype>(utext.length(), searchedUnits));
    if (limit < utext.length() && QChar::isLowSurrogate(utext.charAt(limit)))
        --limit; // never split a pair at the limit
    QList<Span> keywords;
    eachMatch(matcher(contextPattern(), utext, limit).get(),
              [&keywords](Span span) { keywords.append(span); });
    if (keywords.isEmpty())
        return {};
    QStringList result;
    // A code is at most eight ASCII digits (the pattern's own bound), so its digits and their count
    // make an exact key: a long hostile body keeps a small set of integers, not of strings.
    QSet<quint64> seen;
    // Both lists run left to right without overlaps, so the nearest keyword of a number is the
    // last one starting before it or the first one starting at or after it; that boundary only
    // moves forward.
    qsizetype next = 0;
    eachMatch(matcher(numbersPattern(), utext, limit).get(), [&](Span number) {
        while (next < keywords.size() && keywords[next].start < number.start)
            ++next;
        const bool near = (next < keywords.size() && gap(keywords[next], number) <= 80) ||
                          (next > 0 && gap(keywords[next - 1], number) <= 80);
        if (!near)
            return;
        quint64 value = 0;
        int digits = 0;
        for (const QChar c : QStringView(text).mid(number.start, number.end - number.start)) {
            if (c >= u'0' && c <= u'9') {
                value = value * 10 + (c.unicode() - u'0');
                ++digits;
            }
        }
        const quint64 key = value << 4 | quint64(digits);
        if (seen.contains(key))
            return;
        seen.insert(key);
        QString code(digits, Qt::Uninitialized);
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            code[i] = QChar(u'0' + char16_t(value % 10));
        result.append(code);
    });
    return result;
}

} // namespace OtpFinder
