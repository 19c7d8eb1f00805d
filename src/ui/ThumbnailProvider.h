#pragma once

#include "protocol/Cancellation.h"
#include "protocol/Media.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QQuickAsyncImageProvider>

class BrowserModel;

// "image://thumbnail/<phone>/<media id>" (TileRules::thumbnailId): each request asks the model for
// the item's thumbnail; cancelling it (the tile left the view) cancels the model's fetch. An item
// with no thumbnail, or of a phone no longer selected, ends as an error, which the tile shows as
// its placeholder symbol.
class ThumbnailProvider : public QQuickAsyncImageProvider {
public:
    explicit ThumbnailProvider(BrowserModel& model);
    ~ThumbnailProvider() override;

    // Called on the image loader's thread.
    QQuickImageResponse* requestImageResponse(const QString& id,
                                              const QSize& requestedSize) override;

private:
    // Lives on the main thread, where the listing is read.
    class Bridge;
    QPointer<Bridge> m_bridge;
};
