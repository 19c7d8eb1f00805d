#pragma once

#include "model/SharedResult.h"
#include "model/TaskHandle.h"

#include <QUrl>

// One running download of an original: the handle that cancels it and the file URL (or error)
// that every caller asking for the same item waits for.
class DownloadTask {
public:
    TaskHandle handle;
    SharedResult<QUrl> result;
};
