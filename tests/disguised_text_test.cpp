/*
 * Compares strings with what PhoneText::shown makes of them: characters that reorder or hide text
 * become U+FFFD, while joiners, direction marks, line breaks and tabs stay. A table covers that
 * function directly, and a second test expects the same replacement from the two ViewRules
 * functions.
 */
#include "text/PhoneText.h"
#include "ui/ViewRules.h"

#include <gtest/gtest.h>

namespace {

const QString replaced(QChar::ReplacementCharacter);

TEST(PhoneText, showsDisguisingCharactersAsReplacements) {
    struct Case {
        const char* what;
        QString text;
        QString expected;
    };
    const Case cases[] = {
        {"plain", u"IMG_0001.jpg"_qs, u"IMG_0001.jpg"_qs},
        {"empty", QString(), QString()},
        {"right-to-left override", u"photo\u202Egpj.exe"_qs,
         u"photo"_qs + replaced + u"gpj.exe"_qs},
        {"every embedding, override and isolate",
         u"a\u202Ab\u202Bc\u202Cd\u202De\u202Ef\u2066g\u2067h\u2068i\u2069j"_qs,
         u"a"_qs + replaced + u"b"_qs + replaced + u"c"_qs + replaced + u"d"_qs + replaced +
             u"e"_qs + replaced + u"f"_qs + replaced + u"g"_qs + replaced + u"h"_qs + replaced +
             u"i"_qs + replaced + u"j"_qs},
        {"invisible format characters", u"a\u200Bb\u2060c\uFEFFd\u2064e"_qs,
         u"a"_qs + replaced + u"b"_qs + replaced + u"c"_qs + replaced + u"d"_qs + replaced +
             u"e"_qs},
        {"tag character outside the basic plane", u"a"_qs + QString::fromUcs4(U"\U000E0041b"),
         u"a"_qs + replaced + u"b"_qs},
        {"emoji sequence with joiners", u"👨‍👩‍👧 ok"_qs, u"👨‍👩‍👧 ok"_qs},
        {"non-joiner", u"می‌خواهم"_qs, u"می‌خواهم"_qs},
        {"direction marks of right-to-left text", u"שלום\u200F 123\u200E \u061C"_qs,
         u"שלום\u200F 123\u200E \u061C"_qs},
        {"unpaired surrogate left alone", u"a"_qs + QChar(0xd800), u"a"_qs + QChar(0xd800)},
        {"line breaks and tabs", u"a\nb\tc"_qs, u"a\nb\tc"_qs},
    };
    // EXPECT_EQ lets the remaining rows run after a mismatch, and the label tells which row
    // failed.
    for (const Case& c : cases)
        EXPECT_EQ(PhoneText::shown(c.text), c.expected) << c.what;
}

// What the views call: the tile name, SMS sender and body through ViewRules.phoneText, phone names
// and tooltips through ViewRules.inertText, which neutralises as well.
TEST(PhoneText, isWhatTheViewsAreGiven) {
    EXPECT_EQ(ViewRules::phoneText(u"photo\u202Egpj.exe"_qs),
              u"photo"_qs + replaced + u"gpj.exe"_qs);
    // Without markup in the input, the result has no span around it.
    EXPECT_EQ(ViewRules::inertText(u"phone\u2067x"_qs), u"phone"_qs + replaced + u"x"_qs);
    // Tags come back escaped inside a span, with the override between them still replaced.
    EXPECT_EQ(ViewRules::inertText(u"<b>\u202E</b>"_qs),
              u"<span>&lt;b&gt;"_qs + replaced + u"&lt;/b&gt;</span>"_qs);
}

} // namespace
