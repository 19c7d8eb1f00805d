// The code finder on any text: every code is four to eight ASCII digits standing in the text (the
// 3+3 form without its separator), listed once. Time linear in the body is left to libFuzzer's
// -timeout on its largest inputs, and to bench/otp_finder_bench.
#include "FuzzSupport.h"

#include "sms/OtpFinder.h"

#include <QSet>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = fuzz::text(data, size);
    const QStringList codes = OtpFinder::codes(text);
    fuzz::require(QSet<QString>(codes.begin(), codes.end()).size() == codes.size(),
                  "codes listed once");
    for (const QString& code : codes) {
        fuzz::require(code.size() >= 4 && code.size() <= 8, "four to eight digits");
        for (const QChar c : code)
            fuzz::require(c >= u'0' && c <= u'9', "ASCII digits only");
        const bool split = code.size() == 6 && (text.contains(code.left(3) + u' ' + code.mid(3)) ||
                                                text.contains(code.left(3) + u'-' + code.mid(3)));
        fuzz::require(text.contains(code) || split, "a code stands in the text");
    }
    return 0;
}
