/*
 * Pins down the rules behind a media tile: its texts, its identities, and the filter that decides
 * whether it is shown. The text tests walk tables of inputs and expected strings and print the
 * input on a mismatch, so the failing row can be told. Number formats take an explicit locale,
 * which keeps the results independent of the machine. The thumbnail id is tested as a round trip
 * through a QUrl, since that is where special characters could get lost.
 */
#include "ui/TileRules.h"

#include <QUrl>
#include <gtest/gtest.h>
#include <limits>

using namespace TileRules;

TEST(TileRules, DurationText) {
    // Milliseconds are cut, not rounded: 59999 is still 0:59. Minutes do not carry into hours:
    // 3725000 ms is 3725 s, which is 62 minutes and 5 seconds.
    const std::pair<qint64, const char*> cases[] = {
        {61000, "1:01"},
        {3600000, "60:00"},
        {3725000, "62:05"},
        {59999, "0:59"},
        {0, "0:00"},
        {999, "0:00"},
        {600000, "10:00"},
        {-61000, "0:00"}, // a negative length reads as none
        {36000000000, "600000:00"},
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(durationText(ms), QString::fromLatin1(text)) << ms;
}

TEST(TileRules, ByteCountCountsThousands) {
    const QLocale c = QLocale::c();
    // Units step by 1000, not 1024, and whole bytes have no decimals. The unit is chosen with
    // rounding in mind: 999949 gives 999.9 kB, while 999950 would round to 1000.0 and so moves up
    // to MB.
    const std::pair<qint64, const char*> cases[] = {
        {0, "0 bytes"},         {1, "1 byte"},
        {999, "999 bytes"},     {1000, "1.0 kB"},
        {1024, "1.0 kB"},       {1550, "1.6 kB"},
        {2400000, "2.4 MB"},    {999949, "999.9 kB"},
        {999950, "1.0 MB"}, // never "1000.0 kB"
        {1234567890, "1.2 GB"}, {std::numeric_limits<qint64>::max(), "9.2 EB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(byteCountText(bytes, c), QString::fromLatin1(text)) << bytes;
}

TEST(TileRules, ByteCountUsesTheLocaleNumbers) {
    // The locale changes the decimal separator, while the unit stays the same.
    EXPECT_EQ(byteCountText(2400000, QLocale(QLocale::German)), QStringLiteral("2,4 MB"));
}

TEST(TileRules, Tooltip) {
    EXPECT_EQ(tooltip(QStringLiteral("IMG_0001.jpg"), 2400000, QLocale::c()),
              QStringLiteral("IMG_0001.jpg \u00B7 2.4 MB\nDrag to share the original. Hold "
                             "while it downloads."));
}

TEST(TileRules, Identity) {
    EXPECT_EQ(identity(QStringLiteral("a1"), 42), QStringLiteral("a1-42"));
    // The separator is added whatever the sign of the id, so a negative one gives two dashes.
    EXPECT_EQ(identity(QStringLiteral("a1"), -7), QStringLiteral("a1--7"));
    EXPECT_EQ(identity(QString(), 5), QStringLiteral("-5"));
    // Two phones sharing media ids never share a tile.
    EXPECT_NE(identity(QStringLiteral("a1"), 5), identity(QStringLiteral("b2"), 5));
}

TEST(TileRules, ThumbnailIdSurvivesTheImageUrl) {
    // These hold characters that mean something in a URL, plus a literal "%20" that must not come
    // back as a space. The empty phone and the one with a dash test where the phone ends and the
    // id begins.
    const QString phones[] = {QStringLiteral("a1"), QString(), QStringLiteral("a-b"),
                              QStringLiteral("x/y?z#%20"), QStringLiteral("Tél 1")};
    // The smallest qint64 has no positive counterpart, so a parser that reads the digits first and
    // negates them afterwards would overflow.
    const qint64 ids[] = {0, 42, -7, std::numeric_limits<qint64>::min()};
    for (const QString& phone : phones) {
        for (qint64 id : ids) {
            // What the image loader hands the provider: the URL's path, without its "/".
            const QUrl url(QStringLiteral("image://thumbnail/") + thumbnailId(phone, id));
            const QString seen = url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).mid(1);
            const auto parsed = parseThumbnailId(seen);
            // Fatal, because the next lines read the optional.
            ASSERT_TRUE(parsed.has_value()) << seen.toStdString();
            EXPECT_EQ(parsed->first, phone) << seen.toStdString();
            EXPECT_EQ(parsed->second, id) << seen.toStdString();
        }
    }
    // Malformed text gives no value, rather than a default phone or id.
    EXPECT_FALSE(parseThumbnailId(QStringLiteral("nothing")).has_value());
    EXPECT_FALSE(parseThumbnailId(QStringLiteral("a1/x")).has_value());
}

TEST(TileRules, VisibilityPerFilter) {
    // The second argument says whether the item is a video: photos refuses true and videos refuses
    // false.
    EXPECT_TRUE(visible(MediaFilter::all, false));
    EXPECT_TRUE(visible(MediaFilter::all, true));
    EXPECT_TRUE(visible(MediaFilter::photos, false));
    EXPECT_FALSE(visible(MediaFilter::photos, true));
    EXPECT_FALSE(visible(MediaFilter::videos, false));
    EXPECT_TRUE(visible(MediaFilter::videos, true));
    EXPECT_EQ(filterFromInt(0), MediaFilter::all);
    EXPECT_EQ(filterFromInt(1), MediaFilter::photos);
    EXPECT_EQ(filterFromInt(2), MediaFilter::videos);
    // A number outside the known filters falls back to showing everything.
    EXPECT_EQ(filterFromInt(7), MediaFilter::all);
}
