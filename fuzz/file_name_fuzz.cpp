// A phone's item name through fileName and the store's naming: every numbered candidate is one path
// component of at most 255 bytes of UTF-8, never cuts a surrogate pair, never takes the index's
// name and carries no character that disguises a name.
#include "FuzzSupport.h"

#include "store/OriginalStore.h"
#include "store/SafeFileName.h"

#include <limits>

namespace {

bool disguising(char32_t c) {
    return c != 0x200C && c != 0x200D && QChar::category(c) == QChar::Other_Format;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Media media;
    media.id = size > 0 ? qint64(data[0]) - 128 : 0;
    media.name = fuzz::text(data, size);
    const QString fileName = media.fileName();
    fuzz::require(!fileName.isEmpty() && !fileName.contains(u'/') && fileName != u"." &&
                      fileName != u"..",
                  "fileName is one non-empty component");

    const SafeFileName::Parts parts = OriginalStore::nameParts(media);
    for (const qint64 n :
         {qint64(1), qint64(2), qint64(10), qint64(12345), std::numeric_limits<qint64>::max()}) {
        const QString candidate = SafeFileName::candidate(parts, n);
        fuzz::require(candidate.isValidUtf16(), "no cut surrogate pair");
        fuzz::require(SafeFileName::isSingleComponent(candidate), "one path component");
        fuzz::require(candidate.toUtf8().size() <= SafeFileName::maxBytes, "at most 255 bytes");
        fuzz::require(candidate != OriginalStore::indexName(), "never the index's name");
        for (const char32_t c : candidate.toUcs4())
            fuzz::require(!disguising(c), "no disguising character");
    }
    return 0;
}
