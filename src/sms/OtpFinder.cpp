#include "sms/OtpFinder.h"

#include "sms/SmsMessage.h"

#include <QSet>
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

const icu::RegexPattern& contextPattern() {
    static const auto pattern = compile(u"\\b(code|otp|passcode|verification|verify|authentication|"
                                        u"password|security|login|sign.in)\\b",
                                        UREGEX_CASE_INSENSITIVE);
    return *pattern;
}

const icu::RegexPattern& numbersPattern() {
    static const auto pattern =
        compile(u"(?<![\\p{L}\\p{N}])(?:[0-9]{3}[ -][0-9]{3}|[0-9]{4,8})(?![\\p{L}\\p{N}])", 0);
    return *pattern;
}

QList<Span> matches(const icu::RegexPattern& pattern, const icu::UnicodeString& text) {
    QList<Span> spans;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(text, status));
    if (U_FAILURE(status))
        return spans;
    while (matcher->find(status) && U_SUCCESS(status))
        spans.append({matcher->start(status), matcher->end(status)});
    return spans;
}

bool isNear(const Span& number, const QList<Span>& keywords) {
    for (const Span& keyword : keywords) {
        const int32_t gap = std::max(keyword.start - number.end, number.start - keyword.end);
        if (gap <= 80)
            return true;
    }
    return false;
}

} // namespace

namespace OtpFinder {

QStringList codes(const QString& text) {
    // A read-only alias: ICU reads the QString's UTF-16 buffer in place.
    const icu::UnicodeString utext(false, reinterpret_cast<const char16_t*>(text.utf16()),
                                   int32_t(text.size()));
    const QList<Span> keywords = matches(contextPattern(), utext);
    if (keywords.isEmpty())
        return {};
    QStringList result;
    QSet<QString> seen;
    for (const Span& number : matches(numbersPattern(), utext)) {
        if (!isNear(number, keywords))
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

QStringList SmsMessage::codes() const {
    return OtpFinder::codes(body);
}
