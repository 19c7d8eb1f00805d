#include "protocol/JpegTileDecoder.h"

#include "protocol/Errors.h"

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <ctime>
#include <jpeglib.h>
#include <vector>

namespace {

// libjpeg's own memory, beyond the image: progressive scans keep every coefficient. Past it the
// library would need a backing store, which this build of it refuses: the decode fails.
constexpr long libjpegMemoryLimit = 64L * 1024 * 1024;
// Encoders write about ten scans; thousands of empty ones cost a pass over the image each.
constexpr int maxScans = 100;
// The CPU time one decode may take, far above what any thumbnail within the byte limit needs.
constexpr std::chrono::milliseconds maxDecodeTime{2000};
// The thread's CPU clock is a system call: read at every 16th call of the monitor (16 row groups
// or scan rows apart), which overshoots the bound by a sliver of it at most.
constexpr unsigned clockEvery = 16;
// Rows asked of libjpeg at once: one call (and one call of the monitor) per row group, not per
// row.
constexpr int rowsPerRead = 16;

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back into
// the function that called libjpeg. Those functions hold nothing a jump could skip (no objects
// with destructors, nothing changed that is read after the jump).
struct Errors {
    jpeg_error_mgr manager;
    std::jmp_buf exit;
    bool stopped = false;
};

[[noreturn]] void jumpOut(j_common_ptr info) {
    std::longjmp(reinterpret_cast<Errors*>(info->err)->exit, 1);
}

// Warnings (a truncated file, corrupt data libjpeg decodes past) go nowhere.
void ignoreMessage(j_common_ptr, int) {}

std::chrono::nanoseconds threadCpuTime() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// libjpeg calls it between rows and between scans: the one place a decode can be stopped.
struct Progress {
    jpeg_progress_mgr manager;
    const std::function<bool()>* stopped = nullptr;
    std::chrono::nanoseconds started{};
    unsigned calls = 0;
};

void checkProgress(j_common_ptr common) {
    auto* progress = reinterpret_cast<Progress*>(common->progress);
    auto* errors = reinterpret_cast<Errors*>(common->err);
    if (*progress->stopped && (*progress->stopped)()) {
        errors->stopped = true;
        jumpOut(common);
    }
    const auto* info = reinterpret_cast<j_decompress_ptr>(common);
    if (info->input_scan_number > maxScans)
        jumpOut(common);
    if (++progress->calls % clockEvery == 0 && threadCpuTime() - progress->started > maxDecodeTime)
        jumpOut(common);
}

// One decompressor, destroyed on every way out.
class Decompressor {
public:
    explicit Decompressor(const std::function<bool()>& stopped) {
        info.err = jpeg_std_error(&errors.manager);
        errors.manager.error_exit = jumpOut;
        errors.manager.emit_message = ignoreMessage;
        progress.manager.progress_monitor = checkProgress;
        progress.stopped = &stopped;
        progress.started = threadCpuTime();
    }
    ~Decompressor() {
        if (created)
            jpeg_destroy_decompress(&info);
    }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    // Why a step failed: stopped by the caller, or the input.
    [[noreturn]] void fail() const {
        if (errors.stopped)
            throw TransportError::cancelled();
        throw MediaFailure::invalidResponse();
    }

    jpeg_decompress_struct info{};
    Errors errors{};
    Progress progress{};
    bool created = false;
};

// CMYK as Adobe writes it (inverted, which libjpeg passes on as it is) into RGB32, in place.
void cmykToRgb(uchar* pixels, int width) {
    for (int x = 0; x < width; ++x) {
        uchar* p = pixels + 4 * qsizetype(x);
        const int k = p[3];
        reinterpret_cast<quint32*>(p)[0] = qRgb(k * p[0] / 255, k * p[1] / 255, k * p[2] / 255);
    }
}

bool readHeader(Decompressor& d, const QByteArray& bytes) {
    if (setjmp(d.errors.exit))
        return false;
    jpeg_create_decompress(&d.info);
    d.created = true;
    d.info.progress = &d.progress.manager;
    d.info.mem->max_memory_to_use = libjpegMemoryLimit;
    jpeg_mem_src(&d.info, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    return jpeg_read_header(&d.info, TRUE) == JPEG_HEADER_OK;
}

// The decoded size at the scale asked for.
bool calculateOutput(Decompressor& d) {
    if (setjmp(d.errors.exit))
        return false;
    jpeg_calc_output_dimensions(&d.info);
    return true;
}

// The rows go into `image` (target size, 32 bits a pixel), up to rowsPerRead at once. Decoded
// rows of another size go through `rows` (room for that many decoded rows) and are sampled:
// `columns` holds the decoded column of each target column.
bool readPixels(Decompressor& d, uchar* image, qsizetype bytesPerLine, int width, int height,
                uchar* rows, const int* columns) {
    if (setjmp(d.errors.exit))
        return false;
    jpeg_start_decompress(&d.info);
    const bool cmyk = d.info.out_color_space == JCS_CMYK;
    const auto decodedWidth = int(d.info.output_width);
    const auto decodedHeight = int(d.info.output_height);
    const bool direct = decodedWidth == width && decodedHeight == height;
    const qsizetype rowBytes = direct ? bytesPerLine : qsizetype(decodedWidth) * 4;
    JSAMPROW into[rowsPerRead];
    int target = 0;
    while (d.info.output_scanline < d.info.output_height) {
        const auto first = int(d.info.output_scanline);
        const int wanted = std::min(rowsPerRead, decodedHeight - first);
        uchar* base = direct ? image + first * bytesPerLine : rows;
        for (int i = 0; i < wanted; ++i)
            into[i] = base + i * rowBytes;
        const auto read = int(jpeg_read_scanlines(&d.info, into, JDIMENSION(wanted)));
        if (read == 0)
            return false;
        if (cmyk)
            for (int i = 0; i < read; ++i)
                cmykToRgb(into[i], decodedWidth);
        if (direct)
            continue;
        // Each target row takes the decoded row under its centre.
        for (; target < height; ++target) {
            const auto source = int((2 * qint64(target) + 1) * decodedHeight / (2 * height));
            if (source >= first + read)
                break;
            auto* out = reinterpret_cast<quint32*>(image + target * bytesPerLine);
            const auto* in = reinterpret_cast<const quint32*>(into[source - first]);
            for (int x = 0; x < width; ++x)
                out[x] = in[columns[x]];
        }
    }
    jpeg_finish_decompress(&d.info);
    return direct || target == height;
}

} // namespace

namespace JpegTileDecoder {

QImage decode(const QByteArray& bytes, const std::function<QSize(QSize)>& target, qint64 limitBytes,
              const std::function<bool()>& stopped) {
    Decompressor d(stopped);
    if (!readHeader(d, bytes))
        d.fail();
    const QSize declared(int(d.info.image_width), int(d.info.image_height));
    if (declared.isEmpty())
        throw MediaFailure::invalidResponse();
    const QSize size = target(declared);
    if (size.isEmpty() || size.width() > declared.width() || size.height() > declared.height())
        throw MediaFailure::invalidResponse();

    // 32-bit pixels in QImage::Format_RGB32's byte order, the fourth byte 0xFF; four-colour
    // images come as CMYK and are turned into that row by row.
    const bool cmyk = d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK;
    d.info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    // Shown at about its own size, a thumbnail looks the same with the faster integer transform,
    // which takes about 5% off decoding it.
    d.info.dct_method = JDCT_IFAST;
    // The smallest scale n/8 whose output still covers the target; full size if the library
    // makes less of it.
    d.info.scale_denom = 8;
    for (d.info.scale_num = 1; d.info.scale_num < 8; ++d.info.scale_num)
        if ((qint64(declared.width()) * d.info.scale_num + 7) / 8 >= size.width() &&
            (qint64(declared.height()) * d.info.scale_num + 7) / 8 >= size.height())
            break;
    if (!calculateOutput(d))
        d.fail();
    if (int(d.info.output_width) < size.width() || int(d.info.output_height) < size.height()) {
        d.info.scale_num = 8;
        if (!calculateOutput(d))
            d.fail();
    }
    const auto decodedWidth = int(d.info.output_width);
    const auto decodedHeight = int(d.info.output_height);
    if (d.info.output_components != 4 || qint64(decodedWidth) * decodedHeight * 4 > limitBytes)
        throw MediaFailure::invalidResponse();
    // At full scale the image is less than 8/7 of the target: it is kept at its own size, decoded
    // straight into place, rather than sampled down by a few rows and columns.
    const QSize output = d.info.scale_num == 8 ? QSize(decodedWidth, decodedHeight) : size;

    QImage image(output, QImage::Format_RGB32);
    if (image.isNull())
        throw MediaFailure::invalidResponse();
    // Room for rowsPerRead decoded rows, never more rows than the image has: within limitBytes.
    std::vector<uchar> rows(output == QSize(decodedWidth, decodedHeight)
                                ? 0
                                : size_t(decodedWidth) * 4 *
                                      size_t(std::min(rowsPerRead, decodedHeight)));
    std::vector<int> columns(size_t(output.width()));
    for (int x = 0; x < output.width(); ++x)
        columns[size_t(x)] = int((2 * qint64(x) + 1) * decodedWidth / (2 * output.width()));
    if (!readPixels(d, image.bits(), image.bytesPerLine(), output.width(), output.height(),
                    rows.data(), columns.data()))
        d.fail();
    return image;
}

} // namespace JpegTileDecoder
