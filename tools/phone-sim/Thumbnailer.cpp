/*
 * Turns media items into JPEG bytes no larger than a given side and hands them to callbacks. A
 * request is answered from the cache, joined to a running job for the same key, or given a new job
 * on the global thread pool. The worker posts its bytes back to the object's own thread, where
 * they are cached and the waiting callbacks run. The cache and the waiting table have no lock, so
 * requests must come from that thread too.
 */
#include "Thumbnailer.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>

namespace {

// Shrinks but never enlarges. With a limit of 320, 4000x3000 becomes 320x240; a 10000x10 strip
// would round to 320x0, so each side is raised to at least 1.
QSize fitted(QSize size, int maxSide) {
    if (size.width() <= maxSide && size.height() <= maxSide)
        return size;
    return size.scaled(maxSide, maxSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// Videos get a drawn poster: a gradient in a colour of their own with a play sign (no text, so
// no font machinery is needed in a console program).
QImage poster(const MediaItem& item, int maxSide) {
    QImage image(fitted(QSize(1600, 900), maxSide), QImage::Format_RGB32);
    // The unsigned cast keeps the hue within 0..359 even for a negative id; id 725 gives hue 5
    // every time.
    const int hue = int(quint64(item.id) % 360);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, image.width(), image.height());
    gradient.setColorAt(0, QColor::fromHsv(hue, 160, 230));
    gradient.setColorAt(1, QColor::fromHsv((hue + 60) % 360, 200, 90));
    p.fillRect(image.rect(), gradient);
    const qreal r = image.height() / 5.0;
    const QPointF c = image.rect().center();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 90));
    p.drawEllipse(c, r * 1.4, r * 1.4);
    QPainterPath play;
    play.moveTo(c.x() - r * 0.5, c.y() - r * 0.8);
    play.lineTo(c.x() + r * 0.85, c.y());
    play.lineTo(c.x() - r * 0.5, c.y() + r * 0.8);
    play.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(play);
    return image;
}

QImage scaledImage(const MediaItem& item, int maxSide) {
    QImageReader reader(item.path);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid()) {
        // Let the decoder scale (JPEG decodes at 1/2, 1/4, 1/8 for free), then finish smoothly.
        const QSize target = fitted(full, maxSide);
        // Twice the target leaves the smooth pass detail to average: 4000x3000 limited to 320 is
        // decoded at 640x480, then halved.
        const QSize coarse = full.scaled(target * 2, Qt::KeepAspectRatio);
        if (coarse.width() < full.width())
            reader.setScaledSize(coarse);
    }
    QImage image = reader.read();
    if (image.isNull())
        return image;
    // Fitted again from the decoded image, because auto-transform may have swapped width and
    // height and the reader may not have known the size beforehand.
    const QSize target = fitted(image.size(), maxSide);
    if (target != image.size())
        image = image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QByteArray makeThumbnail(const MediaItem& item, int maxSide) {
    const QImage image = item.mime.startsWith(QLatin1String("video/")) ? poster(item, maxSide)
                                                                       : scaledImage(item, maxSide);
    if (image.isNull())
        return {};
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(82);
    // JPEG has no alpha: put transparent parts on white rather than black.
    QImage opaque(image.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    {
        QPainter p(&opaque);
        p.drawImage(0, 0, image);
    }
    if (!writer.write(opaque))
        return {};
    return jpeg;
}

} // namespace

Thumbnailer::Thumbnailer(int maxSide, QObject* parent)
    : QObject(parent), m_maxSide(maxSide), m_cache(64 * 1024 * 1024) {}

Thumbnailer::~Thumbnailer() {
    // Waits for the whole global pool, including tasks started elsewhere. Callbacks still waiting
    // at this point are never called.
    QThreadPool::globalInstance()->waitForDone();
}

void Thumbnailer::request(const MediaItem& item, Done done) {
    // Date added and size are part of the key, so an item that changes under the same id gets a
    // new thumbnail.
    const QString key = QStringLiteral("%1:%2:%3").arg(item.id).arg(item.added).arg(item.size);
    if (const QByteArray* cached = m_cache.object(key)) {
        done(*cached);
        return;
    }
    auto waiting = m_waiting.find(key);
    if (waiting != m_waiting.end()) {
        waiting->append(std::move(done));
        return;
    }
    // An entry here means a job is running for the key; later requests append to it instead of
    // starting another.
    m_waiting.insert(key, {std::move(done)});
    const int maxSide = m_maxSide;
    // The destructor waits for the workers, so `this` outlives every task; a queued call whose
    // context is gone is dropped by Qt.
    QThreadPool::globalInstance()->start([this, key, item, maxSide] {
        const QByteArray jpeg = makeThumbnail(item, maxSide);
        QMetaObject::invokeMethod(
            this, [this, key, jpeg] { finished(key, jpeg); }, Qt::QueuedConnection);
    });
}

void Thumbnailer::finished(const QString& key, const QByteArray& jpeg) {
    // The cost is in bytes, counted against the 64 MiB limit. Failures are not cached, so a later
    // request tries again.
    if (!jpeg.isEmpty())
        m_cache.insert(key, new QByteArray(jpeg), int(std::min<qsizetype>(jpeg.size(), INT_MAX)));
    // Taken out before the calls, so a callback may request the same key again without changing
    // the list being walked.
    const QList<Done> waiting = m_waiting.take(key);
    for (const Done& done : waiting)
        done(jpeg);
}
