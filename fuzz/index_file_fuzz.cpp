// The index file loader on any bytes, and the round trip of whatever it accepts: encoding the
// entries and loading them again gives the same entries.
#include "FuzzSupport.h"

#include "store/IndexFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<IndexFile::Entries> entries = IndexFile::decode(fuzz::bytes(data, size));
    if (!entries)
        return 0;
    const std::optional<IndexFile::Entries> again = IndexFile::decode(IndexFile::encode(*entries));
    fuzz::require(again.has_value(), "an encoded index loads");
    fuzz::require(*again == *entries, "an encoded index loads as the same entries");
    return 0;
}
