#include "sms/OtpFinder.h"

#include "sms/SmsMessage.h"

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

// Every match of `pattern` that lies in [0, limit); lookarounds and word boundaries still see the
// text beyond, so a number running across the limit is not mistaken for a shorter one.
QList<Span> matches(const icu::RegexPattern& pattern, const icu::UnicodeString& text,
                    int32_t limit) {
    QList<Span> spans;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(text, status));
    if (U_FAILURE(status))
        return spans;
    matcher->useTransparentBounds(true);
    matcher->region(0, limit, status);
    while (U_SUCCESS(status) && matcher->find(status) && U_SUCCESS(status))
        spans.append({matcher->start(status), matcher->end(status)});
    return spans;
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
    const QList<Span> keywords = matches(contextPattern(), utext, limit);
    if (keywords.isEmpty())
        return {};
    QStringList result;
    QSet<QString> seen;
    // Both lists run left to right without overlaps, so the nearest keyword of a number is the
    // last one starting before it or the first one starting at or after it; that boundary only
    // moves forward.
    qsizetype next = 0;
    for (const Span& number : matches(numbersPattern(), utext, limit)) {
        while (next < keywords.size() && keywords[next].start < number.start)
            ++next;
        const bool near = (next < keywords.size() && gap(keywords[next], number) <= 80) ||
                          (next > 0 && gap(keywords[next - 1], number) <= 80);
        if (!near)
            continue;
        QString code;
        for (const QChar c : QStringView(text).mid(number.start, number.end - number.start))
            if (c.isNumber())
                code.append(c);
        if (!seen.contains(code)) {
            seen.insert(code);
            result.append(code);
        }
    }
    return result;
}

} // namespace OtpFinder

void SmsMessage::findCodes() {
    m_codes = OtpFinder::codes(body);
}
