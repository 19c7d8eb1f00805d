// The code finder on hostile bodies (a keyword and a number every ten units): its time against
// the two regular expression scans it is built on, measured on the same text in the same run.
// Linear work keeps the ratio flat as the body grows; a body past the searched limit costs no more
// than the limit itself.
#include "sms/OtpFinder.h"

#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <unicode/regex.h>

namespace {

int scan(const icu::RegexPattern& pattern, const QString& text, int32_t limit) {
    const icu::UnicodeString utext(false, reinterpret_cast<const char16_t*>(text.utf16()),
                                   int32_t(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(utext, status));
    matcher->useTransparentBounds(true);
    matcher->region(0, limit, status);
    int found = 0;
    while (matcher->find(status) && U_SUCCESS(status))
        ++found;
    return found;
}

template <typename Work> double bestMs(Work work, int runs = 7) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        work();
        best = std::min(best, double(clock.nsecsElapsed()) / 1e6);
    }
    return best;
}

QString hostileBody(qsizetype units) {
    QString body;
    for (int i = 0; body.size() < units; ++i)
        body += u"code "_qs + QString::number(1000 + i % 9000) + u' ';
    return body.left(units);
}

} // namespace

int main() {
    const icu::RegexPattern& keywords = OtpFinder::contextPattern();
    const icu::RegexPattern& numbers = OtpFinder::numbersPattern();
    double worstRatio = 0;
    double bestRatio = 1e30;
    double limitMs = 0;
    volatile qsizetype sink = 0;
    for (const qsizetype units : {qsizetype(8 * 1024), qsizetype(16 * 1024), qsizetype(32 * 1024),
                                  OtpFinder::searchedUnits}) {
        const QString body = hostileBody(units);
        const int32_t limit = int32_t(std::min(units, OtpFinder::searchedUnits));
        const double finder = bestMs([&] { sink = sink + OtpFinder::codes(body).size(); });
        const double scans =
            bestMs([&] { sink = sink + scan(keywords, body, limit) + scan(numbers, body, limit); });
        worstRatio = std::max(worstRatio, finder / scans);
        bestRatio = std::min(bestRatio, finder / scans);
        limitMs = finder;
        std::printf("units %7lld  finder %8.3f ms  two scans %8.3f ms  ratio %.2f\n",
                    static_cast<long long>(units), finder, scans, finder / scans);
    }
    const QString huge = hostileBody(4 * 1024 * 1024);
    const double hugeMs = bestMs([&] { sink = sink + OtpFinder::codes(huge).size(); }, 3);
    std::printf("units %7lld  finder %8.3f ms  (%.2f of the limit's time)\n",
                static_cast<long long>(huge.size()), hugeMs, hugeMs / limitMs);
    // The scans build no strings and no set, so the finder costs several times more; linear work
    // keeps that factor the same at every size (a quadratic finder's factor doubles with the size).
    const double growth = worstRatio / bestRatio;
    const bool pass = growth <= 1.5 && hugeMs / limitMs <= 2.0;
    std::printf("RESULT otp-finder %s ratio-growth %.2f huge-vs-limit %.2f\n",
                pass ? "PASS" : "FAIL", growth, hugeMs / limitMs);
    return pass ? 0 : 1;
}
