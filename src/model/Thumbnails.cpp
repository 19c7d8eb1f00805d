/*
 * Serves decoded images from a bounded cache and turns to the phone on a miss. A request looks in
 * the cache first, then joins a fetch already running ahead for the same id, and starts its own
 * only when neither has anything. Both kinds of fetch end in the same coroutine, which fills the
 * cache but drops an image whose selection ended during the wait.
 */
#include "model/Thumbnails.h"

#include "model/PhoneSession.h"
#include "model/TaskScope.h"
#include "model/ThumbnailCache.h"
#include "protocol/Errors.h"
#include "protocol/PhoneClient.h"

#include <QPointer>

Thumbnails::Thumbnails(PhoneSession& session, QObject* parent)
    : QObject(parent), m_session(session),
      m_images(std::make_unique<ThumbnailCache>(countLimit, costLimit)) {
    connect(&session, &PhoneSession::selectionEnding, this, &Thumbnails::dropAhead);
    connect(&session, &PhoneSession::selectionStarted, this, &Thumbnails::clear);
}

Thumbnails::~Thumbnails() {
    // The fetches resumed here find their owner gone and leave everything alone.
    dropAhead();
}

QCoro::Task<std::optional<QImage>> Thumbnails::thumbnail(Media media, CancelToken cancel) {
    if (const QImage* cached = m_images->find(media.id, side()))
        co_return *cached;
    if (const auto ahead = m_ahead.value(media.id)) {
        const TaskScope scope(*this, m_session.generation(), cancel);
        std::optional<QImage> image = co_await ahead->wait();
        // Cancelling here makes only this caller go without; the shared request runs on the token
        // of m_aheadHandle and can still serve other waiters.
        if (!scope.isCurrent() || scope.isCancelled())
            co_return std::nullopt;
        co_return image;
    }
    co_return co_await fetch(std::move(media), std::move(cancel));
}

QImage Thumbnails::cached(qint64 mediaId) {
    const QImage* image = m_images->find(mediaId, side());
    return image ? *image : QImage();
}

int Thumbnails::side() const {
    const PhoneClient* client = m_session.client();
    return client ? client->thumbnailSide() : 0;
}

void Thumbnails::fetchAhead(const QList<Media>& items) {
    if (!m_session.client() || !m_session.paired())
        return;
    for (const Media& media : items) {
        if (m_ahead.contains(media.id) || m_images->find(media.id, side()))
            continue;
        auto result = std::make_shared<SharedImage>();
        // Listed before the coroutine starts, since a fetch that finishes without suspending
        // removes its entry at once; listing it afterwards would leave a finished entry behind.
        m_ahead.insert(media.id, result);
        runAhead(media, result);
    }
}

QCoro::Task<void> Thumbnails::runAhead(Media media, std::shared_ptr<SharedImage> result) {
    const QPointer<Thumbnails> self(this);
    const qint64 id = media.id;
    const std::optional<QImage> image = co_await fetch(std::move(media), m_aheadHandle.token());
    // After a drop and another fetchAhead the id may stand for a newer request, so the entry goes
    // only if it is still this one.
    if (self && self->m_ahead.value(id) == result)
        self->m_ahead.remove(id);
    result->succeed(image);
}

void Thumbnails::dropAhead() {
    m_aheadHandle.cancel();
    // Later fetches take their token from a fresh handle, not from the cancelled one.
    m_aheadHandle = TaskHandle();
    m_ahead.clear();
}

void Thumbnails::clear() {
    dropAhead();
    m_images->clear();
}

QCoro::Task<std::optional<QImage>> Thumbnails::fetch(Media media, CancelToken cancel) {
    PhoneClient* client = m_session.client();
    if (!client)
        co_return std::nullopt;
    const TaskScope scope(*this, m_session.generation(), cancel);

    std::exception_ptr error;
    try {
        // The side the client decodes this one for, read as it asks.
        const int decodedFor = client->thumbnailSide();
        QImage image = co_await client->thumbnail(media, cancel);
        // An image of a phone that is no longer selected is dropped.
        if (!scope.mayGoOn())
            co_return std::nullopt;
        // Stored with the side read before the wait, because the client's side may have changed
        // while the request ran.
        m_images->insert(media.id, image, decodedFor, cost);
        co_return image;
    } catch (...) {
        error = std::current_exception();
    }
    // A missing thumbnail only keeps the tile's placeholder; a lost pairing is worth telling.
    if (scope.isCurrent() && isTokenRefused(error))
        m_session.report(error);
    co_return std::nullopt;
}
