#include "model/BrowserModel.h"

#include "model/ThumbnailCache.h"
#include "protocol/Errors.h"
#include "protocol/PhoneClient.h"

QCoro::Task<std::optional<QImage>> BrowserModel::thumbnail(Media media, CancelToken cancel) {
    if (const QImage* cached = m_images->find(media.id))
        co_return *cached;
    if (!m_client)
        co_return std::nullopt;
    const TaskScope scope(*this, m_selection, cancel);
    PhoneClient* client = m_client;

    std::exception_ptr error;
    try {
        QImage image = co_await client->thumbnail(media, cancel);
        // An image of a phone that is no longer selected is dropped.
        if (!scope.resumed())
            co_return std::nullopt;
        m_images->insert(media.id, image, thumbnailCost);
        co_return image;
    } catch (...) {
        error = std::current_exception();
    }
    // A missing thumbnail only keeps the tile's placeholder; a lost pairing is worth telling.
    if (scope.isCurrent() && isUnauthorized(error))
        report(error);
    co_return std::nullopt;
}
