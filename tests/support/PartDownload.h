#pragma once

#include "protocol/PhoneClient.h"
#include "store/PartFile.h"

#include <QCoro/QCoroTask>
#include <QString>

// PhoneClient::download as the store uses it: into a new hidden, locked temporary file in
// `folder` (PartFile), which is removed unless the download succeeds. Returns the file's path.
inline QCoro::Task<QString> downloadToPart(PhoneClient& client, Media media, QString folder,
                                           CancelToken cancel = {}) {
    PartFile file(folder);
    co_await client.download(std::move(media), file.descriptor(), std::move(cancel));
    co_return file.release();
}
