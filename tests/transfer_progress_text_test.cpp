/*
 * Checks the texts of a download: sizes, time left, a batch's running line and its closing line.
 * Whole strings are compared, so wording, singulars and separators are fixed along with the
 * numbers.
 */
#include "model/TransferText.h"

#include <gtest/gtest.h>

namespace {

struct SizeCase {
    qint64 bytes;
    const char* text;
};

struct LineCase {
    int current;
    int total;
    qint64 received;
    qint64 totalBytes;
    std::optional<double> rate;
    const char* text;
};

} // namespace

// One decimal below 10 of a unit, none from 10 on, judged after rounding: 9950 would be 10.0 kB
// and reads 10 kB, 999,600 would be 1000 kB and becomes 1.0 MB. A negative count reads as zero.
TEST(TransferText, SizesInDecimalUnits) {
    const SizeCase cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {2, "2 bytes"},
        {21, "21 bytes"},
        {999, "999 bytes"},
        {1000, "1.0 kB"},
        {9949, "9.9 kB"},
        {9950, "10 kB"},
        {450'000'000, "450 MB"},
        {999'600, "1.0 MB"},
        {2'100'000'000, "2.1 GB"},
        {1'073'741'824, "1.1 GB"},
        {5'000'000'000'000, "5.0 TB"},
        {-5, "0 bytes"},
    };
    for (const SizeCase& c : cases)
        EXPECT_EQ(TransferText::size(c.bytes).toStdString(), c.text) << c.bytes;
}

// Seconds round up (12.1 gives 13, 0.2 gives 1); minutes round to the nearest (75 s gives 1, 95 s
// gives 2). 4860 s is 81 minutes.
TEST(TransferText, TimeLeftRounds) {
    EXPECT_EQ(TransferText::timeLeft(0.2).toStdString(), "about 1 s left");
    EXPECT_EQ(TransferText::timeLeft(12.1).toStdString(), "about 13 s left");
    EXPECT_EQ(TransferText::timeLeft(75).toStdString(), "about 1 min left");
    EXPECT_EQ(TransferText::timeLeft(95).toStdString(), "about 2 min left");
    EXPECT_EQ(TransferText::timeLeft(4860).toStdString(), "about 1 h 21 min left");
}

// Time left is the remaining bytes over the rate: 1,650,000,000 / 38,000,000 is 43.4, so 44 s; at
// 25,000,000 it is 66 s, so 1 min.
TEST(TransferText, BatchLine) {
    const LineCase cases[] = {
        {3, 12, 450'000'000, 2'100'000'000, 38'000'000,
         "Downloading 3 of 12 \u00b7 450 MB of 2.1 GB \u00b7 38 MB/s \u00b7 about 44 s left"},
        {3, 12, 450'000'000, 2'100'000'000, 25'000'000,
         "Downloading 3 of 12 \u00b7 450 MB of 2.1 GB \u00b7 25 MB/s \u00b7 about 1 min left"},
        // No speed yet (the first second), or none measurable: only what is known.
        {1, 4, 0, 4000, std::nullopt, "Downloading 1 of 4 \u00b7 0 bytes of 4.0 kB"},
        {1, 4, 0, 4000, 0.0, "Downloading 1 of 4 \u00b7 0 bytes of 4.0 kB"},
    };
    for (const LineCase& c : cases)
        EXPECT_EQ(TransferText::batchLine(c.current, c.total, c.received, c.totalBytes, c.rate)
                      .toStdString(),
                  c.text);
}

// Zero counts are left out, except that zero saved reads "No originals".
TEST(TransferText, BatchDoneCountsWhatWasSavedAndWhatWasNot) {
    struct Case {
        int saved;
        int failed;
        int cancelled;
        const char* text;
    };
    const Case cases[] = {
        {6, 0, 0, "6 originals saved"},
        {1, 0, 0, "1 original saved"},
        {5, 1, 0, "5 originals saved \u00b7 1 failed"},
        {3, 0, 2, "3 originals saved \u00b7 2 cancelled"},
        {0, 2, 3, "No originals saved \u00b7 2 failed \u00b7 3 cancelled"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TransferText::batchDone(c.saved, c.failed, c.cancelled).toStdString(), c.text);
    EXPECT_EQ(TransferText::savedOne().toStdString(), "Saved to Downloads/Orrila");
}
