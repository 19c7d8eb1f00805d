#include "ui/DragView.h"

#include "model/BrowserModel.h"
#include "platform/DragSessionScope.h"
#include "platform/PointerButtons.h"
#include "protocol/Errors.h"
#include "ui/Log.h"
#include "ui/SymbolImageProvider.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDrag>
#include <QGuiApplication>
#include <QIcon>
#include <QMimeData>
#include <QPainter>
#include <QQuickWindow>
#include <QStyleHints>
#include <chrono>

DragView::DragView(QQuickItem* parent)
    : QQuickItem(parent), m_runDrag([](QDrag& drag, Qt::DropActions supported) {
          return drag.exec(supported, Qt::CopyAction);
      }),
      m_primaryDown([] { return PointerButtons::primaryButtonDown(); }) {
    // The first click into an inactive window already acts on the tile.
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
}

DragView::~DragView() = default;

QVariant DragView::mediaValue() const {
    return m_media ? QVariant::fromValue(*m_media) : QVariant();
}

void DragView::setMediaValue(const QVariant& value) {
    setMedia(value.canConvert<Media>() && value.isValid() ? std::optional(value.value<Media>())
                                                          : std::nullopt);
}

void DragView::setMedia(std::optional<Media> media) {
    if (m_media == media)
        return;
    const bool another = !m_media || !media || m_media->id != media->id;
    m_media = std::move(media);
    if (another) {
        // A tile reused for another item: nothing of the last one's press or picture stays.
        m_press = QUuid::createUuid();
        m_started = false;
        m_mouseHeld = false;
        setPreview({});
    }
    emit mediaChanged();
}

void DragView::setModel(BrowserModel* model) {
    if (m_model == model)
        return;
    m_model = model;
    emit modelChanged();
}

void DragView::setPreview(const QImage& preview) {
    if (m_preview.isNull() && preview.isNull())
        return;
    m_preview = preview;
    emit previewChanged();
}

void DragView::downloadOriginal() {
    if (ready())
        m_model->originals()->prepare(*m_media);
}

void DragView::revealInFileManager() {
    if (ready())
        m_model->originals()->reveal(*m_media);
}

bool DragView::accessibilityPress() {
    if (!ready())
        return false;
    m_model->originals()->prepare(*m_media);
    return true;
}

void DragView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        event->accept();
        emit contextMenuRequested(event->position());
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    // The grid must not turn this press into a flick.
    setKeepMouseGrab(true);
    m_started = false;
    m_press = QUuid::createUuid();
    m_pressPosition = event->position();
    emit pressedWith(int(event->modifiers()));
    // Ctrl and Shift only change the selection.
    m_mouseHeld = !(event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier));
    if (!ready() || !m_mouseHeld)
        return;
    m_model->drag()->pressed();
    m_model->originals()->prepare(*m_media);
}

void DragView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt delivers the second press first, then this; a third click is a plain press again.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    if (event->modifiers() & Qt::AltModifier) {
        emit previewRequested();
        return;
    }
    if (ready())
        m_model->originals()->reveal(*m_media);
}

void DragView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!m_mouseHeld || m_started)
        return;
    const QPointF moved = event->position() - m_pressPosition;
    if (moved.manhattanLength() < QGuiApplication::styleHints()->startDragDistance())
        return;
    beginDragAttempt();
}

void DragView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    event->accept();
    setKeepMouseGrab(false);
    const bool held = std::exchange(m_mouseHeld, false);
    if (m_started || !ready() || !held)
        return;
    m_model->originals()->prepare(*m_media);
}

void DragView::mouseUngrabEvent() {
    // The press ended elsewhere (another item took the mouse, or the window lost it).
    setKeepMouseGrab(false);
    m_mouseHeld = false;
}

bool DragView::dragsSelection() const {
    const MediaSelection& selection = *m_model->selection();
    return selection.count() > 1 && selection.contains(m_media->id);
}

void DragView::beginDragAttempt() {
    if (!ready())
        return;
    m_started = true;
    const bool many = dragsSelection();
    if (!many) {
        if (const std::optional<QUrl> file = m_model->originals()->savedFile(*m_media)) {
            m_model->drag()->dragging();
            startDrag({*file});
            return;
        }
    }
    m_model->drag()->waiting(many);
    PhoneSession& session = *m_model->session();
    waitAndDrag(TaskScope(*this, m_press), TaskScope(session, session.generation()), m_model,
                *m_media, many ? m_model->selection()->ids() : QSet<qint64>());
}

QCoro::Task<> DragView::waitAndDrag(TaskScope press, TaskScope selection,
                                    QPointer<BrowserModel> model, Media media, QSet<qint64> ids) {
    const bool many = !ids.isEmpty();
    QList<QUrl> files;
    try {
        if (many) {
            // Whatever is missing downloads as one batch, with its progress shown.
            files = co_await model->batch()->files(std::move(ids));
        } else {
            const QUrl file = co_await model->originals()->localFile(std::move(media));
            files.append(file);
        }
    } catch (...) {
        // The model has shown why; the trace says the drag ended here.
        qCDebug(lcUi) << "Drag ended without its originals:" << describe(std::current_exception());
        if (model)
            model->drag()->filesMissing();
        co_return;
    }
    // The download may finish inside a network reply's signal; the drag's nested event loop must
    // not run in there. The checks below run together, right before the drag.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!model || !press.isCurrent() || !selection.isCurrent())
        co_return;
    if (m_mouseHeld && window() && m_primaryDown()) {
        model->drag()->dragging();
        startDrag(files);
    } else {
        model->drag()->filesReady(many);
    }
}

void DragView::startDrag(const QList<QUrl>& files) {
    if (files.isEmpty())
        return;
    auto* mime = new QMimeData;
    mime->setUrls(files);
    // Qt drops a drag without a source. The application is the source rather than this view: the
    // tile may be destroyed while the session's nested loop runs, and its children with it.
    QPointer<QDrag> drag(new QDrag(QCoreApplication::instance()));
    drag->setMimeData(mime);
    const QImage image = dragImage();
    if (!image.isNull()) {
        drag->setPixmap(QPixmap::fromImage(image));
        drag->setHotSpot(QPoint(image.width() / 2, image.height() / 2));
    }
    QPointer<DragView> self(this);
    emit dragStarted(files.first());
    Qt::DropAction action = Qt::IgnoreAction;
    {
        const DragSessionScope session;
        action = m_runDrag(*drag, Qt::CopyAction);
    }
    // Qt schedules the deletion of a drag it ran; one that never ran is ours to delete.
    if (drag)
        drag->deleteLater();
    if (!self)
        return;
    // The drop consumed the release.
    m_mouseHeld = false;
    setKeepMouseGrab(false);
    emit dragFinished(action);
}

QImage DragView::dragImage() const {
    const QSize size(qMax(1, int(width())), qMax(1, int(height())));
    QImage picture = m_preview.isNull() ? cachedThumbnail() : m_preview;
    QImage frame(size, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    if (!picture.isNull()) {
        // Fill the square, cropped, as the tile shows it.
        const QSize scaled = picture.size().scaled(size, Qt::KeepAspectRatioByExpanding);
        const QRect target(
            QPoint((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2),
            scaled);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, picture);
    } else {
        const int side = qMax(16, qMin(size.width(), size.height()) / 2);
        const QPixmap symbol =
            SymbolImageProvider::icon(QStringLiteral("photo")).pixmap(side, side);
        painter.drawPixmap((size.width() - symbol.width()) / 2,
                           (size.height() - symbol.height()) / 2, symbol);
    }
    return frame;
}

QImage DragView::cachedThumbnail() const {
    // Only what is cached: a request would hold up the drag.
    return ready() ? m_model->thumbnails()->cached(m_media->id) : QImage();
}
