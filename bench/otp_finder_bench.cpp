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
#include <utility>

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

// Both pieces of work in turn, `runs` times each, so that a burst of other load on a shared machine
// falls on both; the best time of each.
template <typename First, typename Second>
std::pair<double, double> bestOfEach(First first, Second second, int runs = 15) {
    double bestFirst = 1e30;
    double bestSecond = 1e30;
    for (int i = 0; i < runs; ++i) {
        bestFirst = std::min(bestFirst, bestMs(first, 1));
        bestSecond = std::min(bestSecond, bestMs(second, 1));
    }
    return {bestFirst, bestSecond};
}

QString hostileBody(qsizetype units) {
    QString body;
    for (int i = 0; body.size() < units; ++i)
        body += u"code "_qs + QString::number(1000 + i % 9000) + u' ';
    return body.left(units);
}

// Ten thousand bodies of the kinds a phone holds: codes in several phrasings and languages,
// deliveries, bank notices, chat; most carry a number, some no code at all.
QList<QString> realisticBodies() {
    const QList<QString> templates = {
        u"Your verification code is %1. It expires in 10 minutes. Do not share it."_qs,
        u"%1 is your login code for Shopmart. Don't share this code with anyone."_qs,
        u"G-%1 is your sign-in code."_qs,
        u"Use code %1 to confirm your payment of $42.17 at CORNER CAFE. Not you? Call 800-555-0199."_qs,
        u"Dein Bestätigungscode lautet %1. Gültig für 5 Minuten."_qs,
        u"Votre code de vérification est : %1"_qs,
        u"Your parcel 1Z 999 AA1 01 2345 6784 will arrive today between 2 and 4 pm."_qs,
        u"Reminder: your appointment with Dr. Lee is on 12/03 at 9:30. Reply C to confirm."_qs,
        u"Hey! Are we still on for dinner tonight? I booked a table for 7 at 8pm 🍝"_qs,
        u"Balance alert: your account ending 4821 is below $100.00. Current balance $73.12."_qs,
        u"Code: %1\nEnter it in the app to finish setting up your account. Ref 2024-11-08."_qs,
        u"Happy birthday!! 🎉 Call me when you get this, the kids want to sing."_qs,
    };
    QList<QString> bodies;
    bodies.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
        const QString& body = templates.at(i % templates.size());
        bodies.append(body.contains(u"%1"_qs)
                          ? body.arg(QString::number(100000 + (i * 7919) % 900000))
                          : body);
    }
    return bodies;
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
        const auto [finder, scans] = bestOfEach(
            [&] { sink = sink + OtpFinder::codes(body).size(); },
            [&] { sink = sink + scan(keywords, body, limit) + scan(numbers, body, limit); });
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

    // Realistic bodies: the finder against its two patterns alone over the same bodies.
    const QList<QString> bodies = realisticBodies();
    const auto [finderMs, patternsMs] = bestOfEach(
        [&] {
            for (const QString& body : bodies)
                sink = sink + OtpFinder::codes(body).size();
        },
        [&] {
            for (const QString& body : bodies) {
                const auto limit = int32_t(std::min(body.size(), OtpFinder::searchedUnits));
                sink = sink + scan(keywords, body, limit) + scan(numbers, body, limit);
            }
        },
        7);
    const double ratio = finderMs / patternsMs;
    std::printf("10000 realistic bodies: finder %.2f ms, the two patterns alone %.2f ms (best of "
                "7, interleaved)\n",
                finderMs, patternsMs);
    std::printf("TABLE\tcode finder, 10000 SMS bodies (best of 7, interleaved)\t%.1f ms\tpatterns "
                "alone %.1f "
                "ms\t%.2fx\t<= 1.3x\t%s\n",
                finderMs, patternsMs, ratio, ratio <= 1.3 ? "PASS" : "FAIL");
    std::printf("TABLE\tcode finder, hostile bodies: ratio growth 8 Ki to 64 Ki (best of 15, "
                "interleaved)\t%.2f\t-\t-\t<= "
                "1.5\t%s\n",
                growth, growth <= 1.5 ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
