#pragma once

#include "store/OriginalStore.h"

// Steps of OriginalStore::fetch, one at a time, for the store's own tests: the names it reserves
// and frees, and records written without a download.
class OriginalStoreSteps {
public:
    static QUrl reserve(OriginalStore& store, const Media& media) { return store.reserve(media); }
    static void release(OriginalStore& store, const QUrl& url) { store.release(url); }
    // Records that the item's original lies at `url` and writes the index at once.
    static void remember(OriginalStore& store, const Media& media, const QString& identity,
                         const QUrl& url) {
        store.record(media, identity, url);
        store.writeIndex();
    }
};
