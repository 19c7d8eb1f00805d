#pragma once

#include "model/SharedResult.h"
#include "model/TaskHandle.h"

#include <QUrl>

// One running download of an original: the handle that cancels it, the file URL (or error) that
// every caller asking for the same item waits for, and what it shows meanwhile.
class DownloadTask {
public:
    TaskHandle handle;
    SharedResult<QUrl> result;
    // The store handed over the file to write: the item shows as downloading.
    bool writing = false;
    // Bytes written so far, -1 before the first report.
    qint64 received = -1;
};
