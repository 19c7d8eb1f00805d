#include "protocol/Decoding.h"
#include "sms/OtpFinder.h"
#include "sms/SmsMessage.h"

#include <QSet>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <ostream>

// Readable failures: GoogleTest finds this for the QStrings inside a QStringList.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

QString spaces(int n) {
    return QString(n, u' ');
}

TEST(OtpFinder, findsNumbersNearCodeKeywords) {
    const QString emoji = u"😀"_qs; // two UTF-16 units
    const QString arabicIndic = u"١٢٣٤٥٦"_qs;
    struct Case {
        QString text;
        QStringList expected;
    };
    const Case cases[] = {
        // Keywords, matched ignoring case, or no codes at all.
        {u"Your code is 123456"_qs, {u"123456"_qs}},
        {u"Code: 123456"_qs, {u"123456"_qs}},
        {u"CODE 123456"_qs, {u"123456"_qs}},
        {u"Your OTP is 123456"_qs, {u"123456"_qs}},
        {u"Passcode 123456"_qs, {u"123456"_qs}},
        {u"123456 is your verification number"_qs, {u"123456"_qs}},
        {u"Verify with 123456"_qs, {u"123456"_qs}},
        {u"Authentication: 123456"_qs, {u"123456"_qs}},
        {u"Password 123456"_qs, {u"123456"_qs}},
        {u"Security number 123456"_qs, {u"123456"_qs}},
        {u"Login 123456"_qs, {u"123456"_qs}},
        {u"Call 555-123-4567 or pay 123456 by 2024-05-17"_qs, {}},
        {u""_qs, {}},
        {u"code"_qs, {}},
        // Only whole words count.
        {u"Your codes 123456"_qs, {}},
        {u"barcode 123456"_qs, {}},
        {u"code_ 123456"_qs, {}},
        {u"2code 123456"_qs, {}},
        {u"code123456"_qs, {}},
        {u"sign in 123456"_qs, {u"123456"_qs}},
        {u"sign-in 123456"_qs, {u"123456"_qs}},
        {u"Sign_In 123456"_qs, {u"123456"_qs}},
        {u"sign.in 123456"_qs, {u"123456"_qs}},
        {u"signin 123456"_qs, {}},
        {u"sign\nin 123456"_qs, {}},
        // Shapes of numbers.
        {u"login, then enter the 123-456"_qs, {u"123456"_qs}},
        {u"login, then enter the 123 456"_qs, {u"123456"_qs}},
        {u"code 123"_qs, {}},
        {u"code 1234"_qs, {u"1234"_qs}},
        {u"code 12345678"_qs, {u"12345678"_qs}},
        {u"code 123456789"_qs, {}},
        {u"code a123456"_qs, {}},
        {u"code 123456b"_qs, {}},
        {u"code 123 4567"_qs, {u"4567"_qs}},
        {u"code 555-123-4567"_qs, {u"555123"_qs, u"4567"_qs}},
        {u"code valid until 2024-05-17"_qs, {u"2024"_qs}},
        {u"code costs 1234.56"_qs, {u"1234"_qs}},
        {u"code 123-4567"_qs, {u"4567"_qs}},
        // Distance in UTF-16 units, either side of the keyword.
        {u"code"_qs + spaces(80) + u"1234"_qs, {u"1234"_qs}},
        {u"code"_qs + spaces(81) + u"1234"_qs, {}},
        {u"1234"_qs + spaces(80) + u"code"_qs, {u"1234"_qs}},
        {u"1234"_qs + spaces(81) + u"code"_qs, {}},
        {u"code"_qs + spaces(78) + emoji + u"1234"_qs, {u"1234"_qs}},
        {u"code"_qs + spaces(79) + emoji + u"1234"_qs, {}},
        {u"1234"_qs + spaces(100) + u"code 5678"_qs + spaces(100) + u"verify 1234"_qs,
         {u"5678"_qs, u"1234"_qs}},
        // Order of first appearance, without repeats.
        {u"code 123456, again: code 123456"_qs, {u"123456"_qs}},
        {u"code 123-456 or 123456"_qs, {u"123456"_qs}},
        {u"code 2222, backup code 1111, then 2222"_qs, {u"2222"_qs, u"1111"_qs}},
        // Digits of other scripts never match, but still count as numbers beside a match.
        {u"code "_qs + arabicIndic, {}},
        {u"code ١1234"_qs, {}},
        {u"code 1234١"_qs, {}},
        {u"code 1234²"_qs, {}},
        {u"code ١ 1234"_qs, {u"1234"_qs}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OtpFinder::codes(c.text), c.expected) << c.text.toStdString();
}

TEST(SmsMessage, receivedIsTheDateInMillisecondsSinceTheEpoch) {
    const QDateTime epoch(QDate(1970, 1, 1), QTime(0, 0), QTimeZone::utc());
    struct Case {
        qint64 date;
        QDateTime expected;
    };
    const Case cases[] = {
        {1700000000000, QDateTime(QDate(2023, 11, 14), QTime(22, 13, 20), QTimeZone::utc())},
        {0, epoch},
        {1500, epoch.addMSecs(1500)},
    };
    for (const Case& c : cases) {
        SmsMessage message;
        message.date = c.date;
        EXPECT_EQ(message.received(), c.expected) << c.date;
        EXPECT_EQ(message.received().toMSecsSinceEpoch(), c.date);
    }
}

TEST(SmsMessage, codesAreFoundOnceFromTheBody) {
    SmsMessage message;
    message.sender = u"Code 1234"_qs;
    message.body = u"Hello 5678"_qs;
    message.findCodes();
    EXPECT_EQ(message.codes(), QStringList());
    message.body = u"Your code: 5678"_qs;
    EXPECT_EQ(message.codes(), QStringList()) << "kept until found again";
    message.findCodes();
    EXPECT_EQ(message.codes(), QStringList{u"5678"_qs});
    const SmsMessage copy = message;
    EXPECT_EQ(copy.codes(), QStringList{u"5678"_qs});
}

// Whoever makes a message (a decoder, a fake phone, a test) gets its codes with it.
TEST(SmsMessage, aMadeMessageCarriesItsCodes) {
    const SmsMessage coded(7, u"Code 1234"_qs, u"Your code: 5678"_qs, 5);
    EXPECT_EQ(coded.codes(), QStringList{u"5678"_qs});
    EXPECT_EQ(coded.id, 7);
    EXPECT_EQ(coded.sender, u"Code 1234"_qs);
    EXPECT_EQ(coded.date, 5);
    EXPECT_EQ(SmsMessage(8, u"Bank"_qs, u"Hello 5678"_qs, 6).codes(), QStringList());
    EXPECT_EQ(SmsMessage().codes(), QStringList());
}

TEST(SmsMessage, aDecodedMessageCarriesItsCodes) {
    const SmsPage page = Decoding::smsPage(
        R"({"items":[{"id":1,"sender":"Bank","body":"Your code is 482913","date":5},)"
        R"({"id":2,"sender":"Mum","body":"See you at 1800","date":6}],"more":false})");
    ASSERT_EQ(page.items.size(), 2);
    EXPECT_EQ(page.items[0].codes(), QStringList{u"482913"_qs});
    EXPECT_EQ(page.items[1].codes(), QStringList());
}

// Codes are looked for in the leading 64 Ki UTF-16 units only; a number or keyword running across
// that limit is neither cut short nor found.
TEST(OtpFinder, looksAtABoundedStartOfTheText) {
    const qsizetype limit = OtpFinder::searchedUnits;
    const auto padded = [](qsizetype units, const QString& tail) {
        return QString(units, u' ') + tail;
    };
    struct Case {
        const char* what;
        QString text;
        QStringList expected;
    };
    const Case cases[] = {
        {"ends just inside", padded(limit - 10, u"code 1234"_qs), {u"1234"_qs}},
        {"number across the limit", padded(limit - 9, u"code 123456"_qs), {}},
        {"number beyond the limit", padded(limit, u"code 1234"_qs), {}},
        {"keyword beyond the limit", padded(limit - 5, u"1234 code"_qs), {}},
        {"number ending on the limit before a digit",
         padded(limit - 9, u"code 1234 5"_qs),
         {u"1234"_qs}},
        {"pair across the limit", padded(limit - 10, u"code 1234"_qs) + u"😀 9"_qs, {u"1234"_qs}},
        {"pair split by the limit", padded(limit - 11, u"code 1234 😀"_qs), {u"1234"_qs}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OtpFinder::codes(c.text), c.expected) << c.what;
}

// A hostile body: a keyword and a number every few units for megabytes. Only the bounded start is
// searched, and every code found is ASCII digits, listed once.
TEST(OtpFinder, aHugeBodyOfKeywordsAndNumbersGivesEachCodeOnce) {
    QString body;
    for (int i = 0; body.size() < 3'000'000; ++i)
        body += u"code "_qs + QString::number(1000 + i % 9000) + u' ';
    const QStringList found = OtpFinder::codes(body);
    // Each " code NNNN" takes 10 units; 64 Ki units hold 6553 of them, all distinct numbers.
    EXPECT_EQ(found.size(), 6553);
    EXPECT_EQ(QSet<QString>(found.begin(), found.end()).size(), found.size());
    for (const QString& code : found)
        for (const QChar c : code)
            ASSERT_TRUE(c >= u'0' && c <= u'9') << code.toStdString();
}

} // namespace
