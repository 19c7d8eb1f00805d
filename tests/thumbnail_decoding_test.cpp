#include "protocol/Errors.h"
#include "protocol/ThumbnailDecoder.h"

#include <QColor>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <vector>

namespace {

enum class Colours { rgb, cmyk };

// A real JPEG made by libjpeg: red all over, or red above and blue below the middle with
// `blueBelow`, `width` x `height`, baseline or progressive. CMYK is written as Adobe writes it
// (inverted), which is what phones and cameras hand out.
QByteArray redJpeg(int width, int height, Colours colours, bool progressive,
                   bool blueBelow = false) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 4;
    info.in_color_space = colours == Colours::cmyk ? JCS_CMYK : JCS_EXT_RGBX;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    // The same four bytes are red (blue) as RGBX and as inverted CMYK.
    std::vector<unsigned char> red(size_t(width) * 4);
    std::vector<unsigned char> blue(size_t(width) * 4);
    for (int x = 0; x < width; ++x) {
        unsigned char* p = red.data() + 4 * x;
        p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 255;
        unsigned char* q = blue.data() + 4 * x;
        q[0] = 0, q[1] = 0, q[2] = 255, q[3] = 255;
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW pointer =
            blueBelow && int(info.next_scanline) >= height / 2 ? blue.data() : red.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray bytes(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return bytes;
}

// Where the first segment with this marker starts (at its 0xFF), or -1.
qsizetype findSegment(const QByteArray& jpeg, uchar marker) {
    for (qsizetype at = 2; at + 4 <= jpeg.size();) {
        if (uchar(jpeg[at]) != 0xFF)
            return -1;
        if (uchar(jpeg[at + 1]) == marker)
            return at;
        if (uchar(jpeg[at + 1]) == 0xDA)
            return -1; // entropy-coded data follows: no more plain segments to walk
        at += 2 + (uchar(jpeg[at + 2]) << 8 | uchar(jpeg[at + 3]));
    }
    return -1;
}

// The same file declaring other dimensions: a few hundred bytes that claim a huge image.
QByteArray withDeclaredSize(QByteArray jpeg, int width, int height) {
    qsizetype frame = findSegment(jpeg, 0xC2);
    if (frame < 0)
        frame = findSegment(jpeg, 0xC0);
    EXPECT_GE(frame, 0);
    jpeg[frame + 5] = char(height >> 8);
    jpeg[frame + 6] = char(height);
    jpeg[frame + 7] = char(width >> 8);
    jpeg[frame + 8] = char(width);
    return jpeg;
}

// A progressive file with `extra` more scans before its end: copies of its last scan header with
// no data, each of which costs the decoder a pass over the whole image.
QByteArray withEmptyScans(const QByteArray& jpeg, int extra) {
    const qsizetype last = jpeg.lastIndexOf("\xFF\xDA");
    EXPECT_GT(last, 0);
    const int length = uchar(jpeg[last + 2]) << 8 | uchar(jpeg[last + 3]);
    const QByteArray header = jpeg.mid(last, 2 + length);
    QByteArray bytes = jpeg.first(jpeg.size() - 2); // before EOI
    for (int i = 0; i < extra; ++i)
        bytes += header;
    return bytes + "\xFF\xD9";
}

bool isInvalid(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const MediaFailure& failure) {
        return failure.kind() == MediaFailure::Kind::invalidResponse;
    } catch (...) {
        return false;
    }
}

std::exception_ptr failureOf(const std::function<void()>& work) {
    try {
        work();
    } catch (...) {
        return std::current_exception();
    }
    return {};
}

bool nearlyRed(QRgb pixel) {
    return qRed(pixel) > 230 && qGreen(pixel) < 25 && qBlue(pixel) < 25;
}

bool nearlyBlue(QRgb pixel) {
    return qBlue(pixel) > 230 && qGreen(pixel) < 25 && qRed(pixel) < 25;
}

} // namespace

TEST(ThumbnailDecoding, everyKindOfJpegDecodesToTheTile) {
    struct Case {
        const char* what;
        Colours colours;
        bool progressive;
    };
    const Case cases[] = {
        {"baseline RGB", Colours::rgb, false},
        {"progressive RGB", Colours::rgb, true},
        {"baseline CMYK", Colours::cmyk, false},
        {"progressive CMYK", Colours::cmyk, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage image =
            ThumbnailDecoder::decode(redJpeg(640, 480, c.colours, c.progressive), 60);
        EXPECT_EQ(image.size(), QSize(80, 60));
        EXPECT_TRUE(nearlyRed(image.pixel(40, 30)))
            << QColor(image.pixel(40, 30)).name().toStdString();
    }
}

// Rows land where they belong, whether sampled from libjpeg's scaled output several rows at a
// time or decoded straight into place: a picture that libjpeg cannot reduce for the tile (its 7/8
// scale would not cover it) keeps its own size rather than losing a few rows and columns.
TEST(ThumbnailDecoding, rowsLandInPlaceAtEveryScale) {
    struct Case {
        QSize size;
        int side;
        QSize expected;
    };
    const Case cases[] = {
        {{1000, 750}, 180, {240, 180}}, // decoded at 2/8 (250 x 188), sampled
        {{256, 192}, 180, {256, 192}},  // full scale, in place
        {{4000, 64}, 30, {1875, 30}},   // decoded at 4/8 (2000 x 32), sampled
    };
    for (const Case& c : cases)
        for (const Colours colours : {Colours::rgb, Colours::cmyk})
            for (const bool progressive : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height()
                                                << (colours == Colours::cmyk ? " CMYK" : " RGB")
                                                << (progressive ? " progressive" : ""));
                const QImage image = ThumbnailDecoder::decode(
                    redJpeg(c.size.width(), c.size.height(), colours, progressive, true), c.side);
                ASSERT_EQ(image.size(), c.expected);
                // Every row away from the edge (where the encoder blurs the colours) has its half's
                // colour: a row taken from the wrong place in a group of rows shows.
                const int middle = image.height() / 2;
                const int margin = image.height() / 20 + 1;
                for (int y = 0; y < image.height(); ++y) {
                    if (std::abs(y - middle) <= margin)
                        continue;
                    const QRgb pixel = image.pixel(image.width() / 2, y);
                    EXPECT_TRUE(y < middle ? nearlyRed(pixel) : nearlyBlue(pixel))
                        << "row " << y << ": " << QColor(pixel).name().toStdString();
                }
            }
}

// Small files that would cost the decoder gigabytes or minutes are refused; libjpeg's own memory
// is bounded for every JPEG, four-colour ones included.
TEST(ThumbnailDecoding, costlyJpegsAreRefused) {
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"progressive CMYK declaring 6000 x 6000",
         withDeclaredSize(redJpeg(16, 16, Colours::cmyk, true), 6000, 6000)},
        {"progressive RGB declaring 12000 x 12000",
         withDeclaredSize(redJpeg(16, 16, Colours::rgb, true), 12000, 12000)},
        {"progressive with 400 empty scans",
         withEmptyScans(redJpeg(256, 256, Colours::rgb, true), 400)},
        {"progressive CMYK with 400 empty scans",
         withEmptyScans(redJpeg(256, 256, Colours::cmyk, true), 400)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_LT(c.bytes.size(), 8 * 1024); // a few kilobytes at most
        const std::exception_ptr error =
            failureOf([&] { (void)ThumbnailDecoder::decode(c.bytes, 180); });
        EXPECT_TRUE(error && isInvalid(error));
    }
}

// The caller's stop reaches a decode under way: a cancelled tile costs nothing more.
TEST(ThumbnailDecoding, aStoppedDecodeEndsAsCancelled) {
    const QByteArray jpeg = redJpeg(640, 480, Colours::rgb, true);
    int asked = 0;
    const std::exception_ptr error =
        failureOf([&] { (void)ThumbnailDecoder::decode(jpeg, 60, [&] { return ++asked > 3; }); });
    EXPECT_TRUE(isCancellation(error));
    EXPECT_EQ(asked, 4);
}
