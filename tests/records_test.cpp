/*
 * Pins down how phone and media records present themselves, how JSON from the phone is decoded,
 * and how failures are classified. Most tests walk a table of cases and attach the failing input
 * or a label to the failure message, so one bad row doesn't hide the rest. The page tests splice
 * raw JSON text together instead of using a JSON writer, which lets them send malformed, truncated
 * and oddly typed bodies. Strict decoding reports bad input by throwing DecodingError, while the
 * early look at a page's last item and the reading of error replies answer with an empty optional.
 */
#include "protocol/Decoding.h"
#include "protocol/Errors.h"
#include "protocol/Phone.h"

#include <gtest/gtest.h>

namespace {

// Everything except the name and model is fixed, so two phones built here differ just in what the
// test passes.
Phone phone(QString name, std::optional<QString> model) {
    return Phone{QStringLiteral("a1"), std::move(name), QStringLiteral("h.local."), 8443,
                 QString(64, u'a'),    std::move(model)};
}

TEST(PhoneRecord, displayNameAndModelLabel) {
    struct Case {
        QString name;
        std::optional<QString> model;
        std::optional<QString> label;
        QString display;
    };
    // The label is the model unless it matches the name without regard to case, in which case it
    // would repeat the name and is dropped. "Straße" against "STRASSE" needs full case folding,
    // where ß becomes ss: the strings have 6 and 7 characters, so comparing them character by
    // character can't match. An empty model still counts as present, hence "Desk ()".
    const Case cases[] = {
        {u"Work Phone"_qs, u"work phone"_qs, std::nullopt, u"Work Phone"_qs},
        {u"Kitchen phone"_qs, u"Model 8"_qs, u"Model 8"_qs, u"Kitchen phone (Model 8)"_qs},
        {u"Desk"_qs, std::nullopt, std::nullopt, u"Desk"_qs},
        {u"Straße"_qs, u"STRASSE"_qs, std::nullopt, u"Straße"_qs},
        {u"Desk"_qs, u""_qs, u""_qs, u"Desk ()"_qs},
    };
    for (const auto& c : cases) {
        const Phone p = phone(c.name, c.model);
        EXPECT_EQ(p.modelLabel(), c.label) << c.name.toStdString();
        EXPECT_EQ(p.displayName(), c.display);
    }
}

TEST(PhoneRecord, equalityCoversEveryFieldAndAbsentModel) {
    const Phone a = phone(u"A"_qs, std::nullopt);
    Phone b = a;
    EXPECT_EQ(a, b);
    b.model = u""_qs;
    EXPECT_FALSE(a == b);
    // Restoring from a before the next change keeps the differences separate; otherwise the empty
    // model would already make the port check pass.
    b = a;
    b.port = 8444;
    EXPECT_FALSE(a == b);
    b = a;
    b.name = u"e\u0301"_qs; // canonically equal to é
    Phone c = a;
    c.name = u"\u00e9"_qs;
    // b's name is two code units and c's is one, so this holds only if equality treats canonically
    // equivalent names as equal; comparing code units would fail here.
    EXPECT_EQ(b, c);
}

TEST(MediaRecord, fileNameAndIsVideo) {
    struct Case {
        qint64 id;
        QString name;
        QString expected;
    };
    // Trailing slashes are ignored and the last path component is taken. When that leaves nothing,
    // "." or "..", the name is built from the id instead, so "a/.." with id 42 gives "media-42". A
    // negative id keeps its sign, which yields the double dash in "media--7".
    const Case cases[] = {
        {1, u"DCIM/Camera/IMG_0001.jpg"_qs, u"IMG_0001.jpg"_qs},
        {1, u"clip.mp4/"_qs, u"clip.mp4"_qs},
        {1, u"clip.mp4///"_qs, u"clip.mp4"_qs},
        {42, u""_qs, u"media-42"_qs},
        {42, u"."_qs, u"media-42"_qs},
        {42, u"a/.."_qs, u"media-42"_qs},
        {42, u"///"_qs, u"media-42"_qs},
        {-7, u""_qs, u"media--7"_qs},
    };
    for (const auto& c : cases) {
        Media m;
        m.id = c.id;
        m.name = c.name;
        EXPECT_EQ(m.fileName(), c.expected) << c.name.toStdString();
    }
    Media m;
    m.mime = u"video/mp4"_qs;
    EXPECT_TRUE(m.isVideo());
    // The type is matched case-sensitively, so a capital V is enough to make this not a video.
    m.mime = u"Video/mp4"_qs;
    EXPECT_FALSE(m.isVideo());
    m.mime = u"image/gif"_qs;
    EXPECT_FALSE(m.isVideo());
}

// Both arguments are inserted as raw text: item may be several comma-separated objects or no
// object at all, and rest replaces the members after the array. pageWith("3") yields
// {"items":[3],"more":true,"mode":"fast"}.
QByteArray pageWith(const QByteArray& item,
                    const QByteArray& rest = R"("more":true,"mode":"fast")") {
    return "{\"items\":[" + item + "]," + rest + "}";
}

// The added value doesn't fit in 32 bits, so the check on the decoded page also catches a
// narrowing conversion.
const QByteArray goodItem =
    R"({"id":42,"name":"a.jpg","mime":"image/jpeg","size":10,"added":1700000000000,"duration":0})";

TEST(Decoding, mediaPageStrictness) {
    struct Case {
        const char* what;
        QByteArray body;
        bool ok;
    };
    // Whole numbers count as integers however they are written, so 42.0 and 1e3 pass and 42.5
    // doesn't. Both ends of the int64 range are accepted and one past the top is refused; a
    // decoder going through double couldn't tell those two apart, since 9223372036854775807 rounds
    // to 2^63. Unknown members are ignored, but member names and mode values are case-sensitive,
    // so "More" leaves the required "more" absent.
    const Case cases[] = {
        {"plain", pageWith(goodItem), true},
        {"extra member", pageWith(goodItem, R"("more":false,"mode":"light","total":9)"), true},
        {"whole double",
         pageWith(R"({"id":42.0,"name":"a","mime":"m","size":1e3,"added":0,"duration":0})"), true},
        {"max int64",
         pageWith(
             R"({"id":9223372036854775807,"name":"a","mime":"m","size":-9223372036854775808,"added":0,"duration":0})"),
         true},
        {"fraction",
         pageWith(R"({"id":42.5,"name":"a","mime":"m","size":1,"added":0,"duration":0})"), false},
        {"2^63",
         pageWith(
             R"({"id":9223372036854775808,"name":"a","mime":"m","size":1,"added":0,"duration":0})"),
         false},
        {"huge", pageWith(R"({"id":1e400,"name":"a","mime":"m","size":1,"added":0,"duration":0})"),
         false},
        {"missing duration", pageWith(R"({"id":1,"name":"a","mime":"m","size":1,"added":0})"),
         false},
        {"null member",
         pageWith(R"({"id":1,"name":null,"mime":"m","size":1,"added":0,"duration":0})"), false},
        {"string id",
         pageWith(R"({"id":"1","name":"a","mime":"m","size":1,"added":0,"duration":0})"), false},
        {"mode upper", pageWith(goodItem, R"("more":true,"mode":"LIGHT")"), false},
        {"more as number", pageWith(goodItem, R"("more":1,"mode":"fast")"), false},
        {"items not array", R"({"items":{},"more":true,"mode":"fast"})", false},
        {"item not object", pageWith("3"), false},
        {"top-level array", "[]", false},
        {"not json", "nope", false},
        {"case of member", pageWith(goodItem, R"("More":true,"mode":"fast")"), false},
    };
    for (const auto& c : cases) {
        bool ok = true;
        // DecodingError alone counts as a refusal; another exception type escapes the loop and
        // fails the test.
        try {
            (void)Decoding::mediaPage(c.body);
        } catch (const DecodingError&) {
            ok = false;
        }
        EXPECT_EQ(ok, c.ok) << c.what;
    }
    const MediaPage page =
        Decoding::mediaPage(pageWith(goodItem, R"("more":false,"mode":"light")"));
    // Asserted rather than expected, because the lines below index the first item.
    ASSERT_EQ(page.items.size(), 1);
    EXPECT_EQ(page.items[0].id, 42);
    EXPECT_EQ(page.items[0].added, 1700000000000);
    EXPECT_FALSE(page.more);
    EXPECT_EQ(page.mode, ServingMode::light);
}

// The guess of a page's last item, read from its bytes before the page is decoded: only what the
// page's structure holds, whatever its strings contain.
TEST(Decoding, lastItemIfMore) {
    const QByteArray other =
        R"({"id":7,"name":"b.jpg","mime":"image/jpeg","size":1,"added":1600000000000,"duration":0})";
    const QByteArray tricky =
        R"({"id":9,"name":"x\\\"},{\"id\":1}]\\","mime":"m","size":1,"added":5,"duration":0,"extra":{"items":[{"id":3}],"more":true}})";
    struct Case {
        const char* what;
        QByteArray body;
        std::optional<qint64> id;
    };
    // Member order and spacing don't matter, and neither does a missing or unknown mode. An
    // undecodable last item gives nothing rather than falling back to the one before it, 42. The
    // cut-short body ends in "mode":"fas with its items and "more":true intact, yet still gives
    // nothing.
    const Case cases[] = {
        {"more", pageWith(goodItem + ',' + other, R"("more":true,"mode":"fast")"), 7},
        {"more first", "{\"more\":true,\"items\":[" + other + ',' + goodItem + "],\"mode\":\"x\"}",
         42},
        {"spaces", "{ \"items\" : [ " + goodItem + " ] , \"more\" : true }", 42},
        {"quotes, brackets and nesting in the item", pageWith(other + ',' + tricky), 9},
        {"no more", pageWith(goodItem, R"("more":false,"mode":"fast")"), std::nullopt},
        {"more missing", "{\"items\":[" + goodItem + "]}", std::nullopt},
        {"no items", R"({"items":[],"more":true,"mode":"fast"})", std::nullopt},
        {"last item does not decode",
         pageWith(goodItem +
                  R"(,{"id":"8","name":"a","mime":"m","size":1,"added":0,"duration":0})"),
         std::nullopt},
        {"cut short", pageWith(goodItem).chopped(3), std::nullopt},
        {"open string", R"({"items":[{"id":1,"name":"a)", std::nullopt},
        {"items nested, not at the top", "{\"page\":{\"items\":[" + goodItem + "]},\"more\":true}",
         std::nullopt},
        {"not json", "nope", std::nullopt},
    };
    for (const auto& c : cases) {
        // No try block here: malformed bodies must come back as an empty optional, so a throw
        // fails the test.
        const std::optional<Media> last = Decoding::lastItemIfMore(c.body);
        EXPECT_EQ(last ? std::optional<qint64>(last->id) : std::nullopt, c.id) << c.what;
    }
    const std::optional<Media> last = Decoding::lastItemIfMore(pageWith(other + ',' + tricky));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->name, u"x\\\"},{\"id\":1}]\\"_qs);
    EXPECT_EQ(last->added, 5);
}

TEST(Decoding, smsPageAndReplies) {
    const SmsPage page = Decoding::smsPage(
        R"({"items":[{"id":7,"sender":"Bank","body":"code 1234","date":1500}],"more":true})");
    ASSERT_EQ(page.items.size(), 1);
    EXPECT_EQ(page.items[0].sender, u"Bank"_qs);
    EXPECT_EQ(page.items[0].date, 1500);
    EXPECT_TRUE(page.more);
    EXPECT_THROW(
        (void)Decoding::smsPage(R"({"items":[{"id":7,"sender":"B","body":"x"}],"more":true})"),
        DecodingError);

    EXPECT_EQ(Decoding::pairingToken(R"({"token":"abc"})"), u"abc"_qs);
    EXPECT_THROW((void)Decoding::pairingToken(R"({"token":5})"), DecodingError);

    // Absent and null text both mean there is no text, while an empty string is a real value and
    // stays distinct from them. A value of the wrong type throws.
    EXPECT_EQ(Decoding::clipboardText("{}"), std::nullopt);
    EXPECT_EQ(Decoding::clipboardText(R"({"text":null})"), std::nullopt);
    EXPECT_EQ(Decoding::clipboardText(R"({"text":""})"), std::optional<QString>(u""_qs));
    EXPECT_THROW((void)Decoding::clipboardText(R"({"text":3})"), DecodingError);
}

// An extra string member is tolerated, but a non-string one voids the whole reply, even when
// "error" itself is readable. Replies that aren't JSON objects, such as an HTML page, give nothing
// instead of throwing.
TEST(Decoding, errorReply) {
    EXPECT_EQ(Decoding::errorText(R"({"error":"Wrong code"})"), u"Wrong code"_qs);
    EXPECT_EQ(Decoding::errorText(R"({"error":"","hint":"x"})"), u""_qs);
    EXPECT_EQ(Decoding::errorText(R"({"error":"Wrong code","n":1})"), std::nullopt);
    EXPECT_EQ(Decoding::errorText(R"({"message":"x"})"), std::nullopt);
    EXPECT_EQ(Decoding::errorText("<html>"), std::nullopt);
    EXPECT_EQ(Decoding::errorText(R"(["error"])"), std::nullopt);
}

// Compared byte for byte, so the bodies must be compact JSON, with quotes in the text escaped.
TEST(Decoding, requestBodies) {
    EXPECT_EQ(Decoding::pairingRequest(u"123456"_qs), QByteArray(R"({"code":"123456"})"));
    EXPECT_EQ(Decoding::clipboardRequest(u"a\"b"_qs), QByteArray(R"({"text":"a\"b"})"));
}

TEST(MediaFailureTexts, descriptions) {
    const QString unavailable = u"Phone unavailable (503). Open Orrila on your phone."_qs;
    EXPECT_EQ(MediaFailure::server(503, unavailable).description(), unavailable);
    EXPECT_EQ(MediaFailure::invalidResponse().description(),
              u"The phone sent an invalid response."_qs);
    // Cancellation arrives as either of two unrelated-looking exceptions, and both must be
    // recognised from the exception_ptr alone.
    EXPECT_TRUE(isCancellation(std::make_exception_ptr(TransportError::cancelled())));
    EXPECT_TRUE(isCancellation(std::make_exception_ptr(TaskCancelled())));
    EXPECT_FALSE(isCancellation(std::make_exception_ptr(MediaFailure::invalidResponse())));
    EXPECT_TRUE(isTokenRefused(std::make_exception_ptr(MediaFailure::server(401, u"x"_qs))));
    // A 403 is the phone refusing one request, never the end of the pairing.
    const auto forbidden = std::make_exception_ptr(MediaFailure::server(403, u"x"_qs));
    EXPECT_TRUE(isAccessRefused(forbidden));
    EXPECT_FALSE(isTokenRefused(forbidden));
    EXPECT_FALSE(isAccessRefused(std::make_exception_ptr(MediaFailure::server(401, u"x"_qs))));
    EXPECT_FALSE(isTokenRefused(std::make_exception_ptr(TransportError::cancelled())));
    EXPECT_EQ(TransportError::cancelled().code(), -999);
}

} // namespace
