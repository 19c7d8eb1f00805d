// A U+FEFF that opens a JSON string survives reading and writing (Qt's parser drops it when it
// comes as raw UTF-8). Found by fuzz/decoding_fuzz.
#include "protocol/Decoding.h"
#include "protocol/JsonText.h"
#include "store/IndexFile.h"

#include <gtest/gtest.h>

namespace {

const QString bom(QChar(0xFEFF));

TEST(JsonText, escapesByteOrderMarksInsideTheText) {
    struct Case {
        QByteArray json;
        QByteArray expected;
    };
    const Case cases[] = {
        {R"({"t":"x"})", R"({"t":"x"})"},
        {"{\"t\":\"\xEF\xBB\xBFx\"}", R"({"t":"\ufeffx"})"},
        {"{\"\xEF\xBB\xBFk\":\"a\xEF\xBB\xBF\xEF\xBB\xBF\"}", R"({"\ufeffk":"a\ufeff\ufeff"})"},
        // A leading one is the document's byte order mark.
        {"\xEF\xBB\xBF{\"t\":1}", "\xEF\xBB\xBF{\"t\":1}"},
        {"\xEF\xBB\xBF{\"t\":\"\xEF\xBB\xBF\"}", "\xEF\xBB\xBF{\"t\":\"\\ufeff\"}"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JsonText::withEscapedByteOrderMarks(c.json), c.expected)
            << c.json.toHex().toStdString();
}

TEST(JsonText, phoneRepliesKeepALeadingZeroWidthNoBreakSpace) {
    EXPECT_EQ(Decoding::clipboardText("{\"text\":\"\xEF\xBB\xBFhello\"}"), bom + u"hello"_qs);
    EXPECT_EQ(Decoding::pairingToken("\xEF\xBB\xBF{\"token\":\"\xEF\xBB\xBFt\"}"), bom + u"t"_qs);
    const SmsPage page = Decoding::smsPage(
        "{\"items\":[{\"id\":1,\"sender\":\"\xEF\xBB\xBFS\",\"body\":\"b\",\"date\":2}],"
        "\"more\":false}");
    ASSERT_EQ(page.items.size(), 1);
    EXPECT_EQ(page.items[0].sender, bom + u"S"_qs);
    EXPECT_EQ(Decoding::errorText("{\"error\":\"\xEF\xBB\xBF\"}"), bom);
}

// Before, such a name was written raw and read back without it: the entry then pointed at another
// file, which existing() could hand out if it had the same size.
TEST(JsonText, indexEntriesKeepALeadingZeroWidthNoBreakSpace) {
    const IndexFile::Entries entries{{bom + u"key"_qs, {bom + u"photo.jpg"_qs, 5}},
                                     {u"other"_qs, {u"photo.jpg"_qs, 5}}};
    EXPECT_EQ(IndexFile::decode(IndexFile::encode(entries)), entries);
    // An index an earlier version wrote with the raw bytes reads right too.
    const auto old = IndexFile::decode("{\"k\":{\"fileName\":\"\xEF\xBB\xBFp.jpg\",\"size\":1}}");
    ASSERT_TRUE(old.has_value());
    EXPECT_EQ(old->value(u"k"_qs).fileName, bom + u"p.jpg"_qs);
}

} // namespace
