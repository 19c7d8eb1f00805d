#include "ui/ThumbnailProvider.h"

#include "model/BrowserModel.h"
#include "ui/TileRules.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QThread>
#include <memory>

namespace {

// One tile's request. Moved to the main thread at once, so that the coroutine that fills it, its
// cancellation and its deletion (the loader's deleteLater) all happen on that thread.
class ThumbnailResponse : public QQuickImageResponse {
public:
    CancelToken token = makeCancelToken();
    QImage image;

    [[nodiscard]] QQuickTextureFactory* textureFactory() const override {
        return image.isNull() ? nullptr : QQuickTextureFactory::textureFactoryForImage(image);
    }
    [[nodiscard]] QString errorString() const override {
        return image.isNull() ? QStringLiteral("No thumbnail") : QString();
    }
    void cancel() override {
        // The loader may call this from its own thread; the token belongs to the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [token = token] { token->cancel(); },
            Qt::QueuedConnection);
    }
};

} // namespace

class ThumbnailProvider::Bridge : public QObject {
public:
    explicit Bridge(BrowserModel& model) : m_model(&model) {}

    void start(QPointer<ThumbnailResponse> response, const QString& id) {
        const auto parsed = TileRules::parseThumbnailId(id);
        const std::optional<Media> media =
            parsed ? find(parsed->first, parsed->second) : std::nullopt;
        if (!media) {
            finish(response, {});
            return;
        }
        // A tile scrolled back into view is answered from the cache at once.
        if (const QImage cached = m_model->thumbnails()->cached(media->id); !cached.isNull()) {
            finish(response, cached);
            return;
        }
        run(m_model, response, *media);
    }

private:
    static void finish(const QPointer<ThumbnailResponse>& response, const QImage& image) {
        if (!response)
            return;
        response->image = image;
        emit response->finished();
    }

    static QCoro::Task<> run(QPointer<BrowserModel> model, QPointer<ThumbnailResponse> response,
                             Media media) {
        if (!model || !response) {
            finish(response, {});
            co_return;
        }
        CancelToken token = response->token;
        const std::optional<QImage> image = co_await model->thumbnails()->thumbnail(media, token);
        finish(response, token->isCancelled() ? QImage() : image.value_or(QImage()));
    }

    // The item a tile stands for, if its phone is still selected and the item still listed.
    std::optional<Media> find(const QString& phoneId, qint64 mediaId) {
        if (!m_model || !m_model->session()->selected() ||
            m_model->session()->selected()->id != phoneId)
            return std::nullopt;
        const int row = m_model->media()->rowOf(mediaId);
        if (row < 0)
            return std::nullopt;
        return m_model->media()->items().at(row);
    }

    QPointer<BrowserModel> m_model;
};

ThumbnailProvider::ThumbnailProvider(BrowserModel& model) : m_bridge(new Bridge(model)) {
    m_bridge->moveToThread(model.thread());
    QObject::connect(&model, &QObject::destroyed, m_bridge, &QObject::deleteLater);
}

ThumbnailProvider::~ThumbnailProvider() {
    if (m_bridge)
        m_bridge->deleteLater();
}

QQuickImageResponse* ThumbnailProvider::requestImageResponse(const QString& id, const QSize&) {
    auto* response = new ThumbnailResponse;
    QThread* main = QCoreApplication::instance()->thread();
    response->moveToThread(main);
    QPointer<ThumbnailResponse> guarded(response);
    QPointer<Bridge> bridge = m_bridge;
    // Queued to the main thread, after the loader has connected to the response's signals.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [bridge, guarded, id] {
            if (bridge)
                bridge->start(guarded, id);
            else if (guarded)
                emit guarded->finished();
        },
        Qt::QueuedConnection);
    return response;
}
