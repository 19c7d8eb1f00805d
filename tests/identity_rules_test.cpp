/*
 * Checks two sets of rules with tables of cases: how the digits of a fingerprint are shown and
 * compared, and how competing claims to one phone id are judged. Small builders make 64-digit
 * fingerprints and phones, so that each row states just what matters to it. The judging test
 * covers the step from claims, a remembered fingerprint and a current one to a chosen index and a
 * standing. The last test takes it from there: the standing decides whether pairing is refused and
 * which warning the user reads.
 */
#include "model/IdentityClaims.h"
#include "text/IdentityText.h"

#include <gtest/gtest.h>

#include <ostream>

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the global namespace
// beside QString. Inside the anonymous namespace below it would not be found, and a failed
// comparison would print the text in a generic form that is hard to read.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// A fingerprint of 64 digits ending in `tail`, the rest `fill`.
QString fingerprint(const QString& tail, QChar fill = u'0') {
    // A tail of 8 digits gets 56 fill characters in front. A tail of more than 64 would come back
    // unpadded and too long, so callers keep within that.
    return QString(64 - tail.size(), fill) + tail;
}

// The ellipsis stands for digits left out, so it depends on the length: 17 digits lose their first
// one and get it, exactly 16 do not. An empty fingerprint gives empty text, with no ellipsis or
// spaces.
TEST(IdentityText, ComparedIsTheLastSixteenDigitsInGroupsOfFour) {
    struct Case {
        QString fingerprint;
        QString compared;
    };
    const Case cases[] = {
        {fingerprint(u"0123456789abcdef"_qs, u'f'), u"\u20260123 4567 89ab cdef"_qs},
        {u"0123456789abcdef"_qs, u"0123 4567 89ab cdef"_qs},
        // Shorter ones are grouped from the end.
        {u"abcdef"_qs, u"ab cdef"_qs},
        {QString(), QString()},
        {u"1234567890abcdef1"_qs, u"\u20262345 6789 0abc def1"_qs},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IdentityText::compared(c.fingerprint), c.compared) << c.fingerprint.toStdString();
    // The pairing view's eight stay as they are.
    EXPECT_EQ(IdentityText::shown(fingerprint(u"7ed59696"_qs)), u"7ed59696"_qs);
}

// Two things must hold at once for a look-alike: the last eight digits agree, whatever their case,
// and the whole fingerprints differ. The remembered value is 56 ones followed by 7ed59696, so
// changing the fill alone grinds a look-alike, while ending in 7ed59697 makes it plainly another
// identity.
TEST(IdentityText, ALookAlikeSharesTheShownDigitsButNotTheFingerprint) {
    const QString remembered = fingerprint(u"7ed59696"_qs, u'1');
    struct Case {
        const char* name;
        QString advertised;
        bool lookAlike;
    };
    const Case cases[] = {
        {"the same identity", remembered, false},
        {"the same identity in capitals", remembered.toUpper(), false},
        {"ground to end alike", fingerprint(u"7ed59696"_qs, u'2'), true},
        {"ground, in capitals", fingerprint(u"7ED59696"_qs, u'2'), true},
        {"a genuine new identity", fingerprint(u"0c1d77e2"_qs, u'2'), false},
        {"one shown digit differs", fingerprint(u"7ed59697"_qs, u'1'), false},
        {"alike in the digits before", fingerprint(u"7ed59690"_qs, u'1'), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IdentityText::looksAlike(remembered, c.advertised), c.lookAlike) << c.name;
}

// The id is fixed, so that all phones built here compete for the same one. The digit fills the
// whole fingerprint, which makes 'a' and 'A' one identity written in two cases.
Phone claim(char digit, Phone::Claim claim = Phone::Claim::alone) {
    Phone phone;
    phone.id = QStringLiteral("p1");
    phone.fingerprint = QString(64, QLatin1Char(digit));
    phone.claim = claim;
    return phone;
}

TEST(IdentityClaims, JudgesTheIdentitiesOfOneId) {
    using enum IdentityClaims::Standing;
    using Claim = Phone::Claim;
    const QString g(64, u'a'); // the genuine phone, remembered where a case says so
    const QString x(64, u'c'); // an identity remembered that neither claim has
    struct Case {
        const char* name;
        QList<Phone> claims;
        std::optional<QString> remembered;
        QString current;
        qsizetype chosen;
        IdentityClaims::Standing standing;
    };
    // `chosen` is an index into the row's claims: with b listed before a and a remembered, it is
    // 1. The current fingerprint settles the choice where nothing is remembered, and with neither
    // the first claim is taken. A contested or unchecked mark on a lone claim still counts, unless
    // that claim is the remembered identity.
    const QList<Case> cases = {
        {"alone, nothing remembered", {claim('a')}, std::nullopt, {}, 0, clear},
        {"alone, remembered", {claim('a')}, g, {}, 0, clear},
        // A changed identity alone is the pairing's refusal, not a conflict.
        {"alone, another remembered", {claim('b')}, g, {}, 0, clear},
        {"one identity listed twice", {claim('a'), claim('A')}, std::nullopt, {}, 0, clear},
        {"known first, impostor second",
         {claim('a', Claim::contested), claim('b', Claim::contested)},
         g,
         {},
         0,
         knownAmongOthers},
        {"impostor first, known second",
         {claim('b', Claim::contested), claim('a', Claim::contested)},
         g,
         {},
         1,
         knownAmongOthers},
        {"known in capitals",
         {claim('b', Claim::contested), claim('A', Claim::contested)},
         g,
         {},
         1,
         knownAmongOthers},
        {"rivals, nothing remembered, the selection kept",
         {claim('a', Claim::contested), claim('b', Claim::contested)},
         std::nullopt,
         QString(64, u'b'),
         1,
         rivals},
        {"rivals, nothing remembered or selected",
         {claim('b', Claim::contested), claim('a', Claim::contested)},
         std::nullopt,
         {},
         0,
         rivals},
        {"rivals, neither remembered",
         {claim('a', Claim::contested), claim('b', Claim::contested)},
         x,
         {},
         0,
         strangers},
        // The genuine one said goodbye: what is left had a rival while it was live.
        {"survivor, nothing remembered",
         {claim('b', Claim::contested)},
         std::nullopt,
         {},
         0,
         survivor},
        {"survivor, not the remembered", {claim('b', Claim::contested)}, g, {}, 0, survivor},
        {"survivor, the remembered", {claim('a', Claim::contested)}, g, {}, 0, clear},
        {"flooded, nothing remembered",
         {claim('a', Claim::unchecked)},
         std::nullopt,
         {},
         0,
         unchecked},
        {"flooded, the remembered", {claim('a', Claim::unchecked)}, g, {}, 0, clear},
        {"flooded, another remembered", {claim('b', Claim::unchecked)}, g, {}, 0, unchecked},
    };
    for (const Case& c : cases) {
        const IdentityClaims::Verdict verdict =
            IdentityClaims::judge(c.claims, c.remembered, c.current);
        EXPECT_EQ(verdict.chosen, c.chosen) << c.name;
        EXPECT_EQ(verdict.standing, c.standing) << c.name;
    }
}

TEST(IdentityClaims, OnlyTheKnownAmongOthersMayPair) {
    using enum IdentityClaims::Standing;
    // The last sixteen digits appear in the warning for `knownAmongOthers`, in groups of four. The
    // other expected texts contain no identity, although the same value is passed for them.
    const QString known = fingerprint(u"9f3a0c1d77e2b845"_qs);
    struct Case {
        IdentityClaims::Standing standing;
        bool refuses;
        QString warning;
    };
    const Case cases[] = {
        {clear, false, {}},
        {knownAmongOthers, false,
         u"Two devices on this network claim to be this phone. Orrila connects only to the one it "
         "paired with before, identity \u20269f3a 0c1d 77e2 b845."_qs},
        {rivals, true,
         u"Two devices on this network claim to be this phone, and Orrila can\u2019t tell which "
         "one is yours, so it connects to neither. Stop sharing on any other device, or pair on "
         "a network you trust."_qs},
        {strangers, true,
         u"Two devices on this network claim to be this phone, and neither is the one Orrila "
         "paired with before, so it connects to neither. Pair on a network you trust."_qs},
        {survivor, true,
         u"Another device on this network claimed to be this phone while it was sharing, so "
         "Orrila doesn\u2019t connect to it. Restart sharing on your phone, then enter the new "
         "code."_qs},
        {unchecked, true,
         u"Too many devices are sharing on this network for Orrila to check that no other claims "
         "to be this phone, so it doesn\u2019t connect yet. Try again once they are gone."_qs},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IdentityClaims::refuses(c.standing), c.refuses) << int(c.standing);
        EXPECT_EQ(IdentityClaims::warning(c.standing, known), c.warning) << int(c.standing);
    }
}

} // namespace
