// The JPEG tile decoder on any bytes, with a target size taken from the input's first byte: it
// returns an image of that size (or of the picture's own, when no reduction of the decoder reaches
// the target and the picture is kept whole) or throws invalidResponse, never anything else, within
// its memory, scan and time bounds (the smoke run's -timeout and -rss_limit_mb catch the rest).
#include "FuzzSupport.h"

#include "protocol/Errors.h"
#include "protocol/JpegTileDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const int side = 1 + data[0] % 64;
    const QByteArray bytes = fuzz::bytes(data + 1, size - 1);
    QSize asked;
    QSize own;
    const auto target = [&](QSize declared) {
        own = declared;
        asked = declared.scaled(side, side, Qt::KeepAspectRatioByExpanding).boundedTo(declared);
        return asked;
    };
    try {
        const QImage image = JpegTileDecoder::decode(bytes, target, 16 << 20);
        fuzz::require(image.size() == asked || image.size() == own,
                      "the image has the size asked for, or its own");
        // Its own only where even 7/8 of it falls short of the target.
        fuzz::require(image.size() == asked || (own.width() * 7 + 7) / 8 < asked.width() ||
                          (own.height() * 7 + 7) / 8 < asked.height(),
                      "the image is kept whole only where no reduction covers the target");
    } catch (const MediaFailure& failure) {
        fuzz::require(failure.kind() == MediaFailure::Kind::invalidResponse,
                      "a JPEG that does not decode is an invalid response");
    }
    return 0;
}
