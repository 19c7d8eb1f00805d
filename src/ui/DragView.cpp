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
#include <QFileInfo>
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
        m_interaction = QUuid::createUuid();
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
        m_model->media()->prepare(*m_media);
}

void DragView::revealInFileManager() {
    if (ready())
        m_model->media()->reveal(*m_media);
}

bool DragView::accessibilityPress() {
    if (!ready())
        return false;
    m_model->media()->prepare(*m_media);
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
    m_interaction = QUuid::createUuid();
    m_pressPosition = event->position();
    emit pressedWith(int(event->modifiers()));
    // Ctrl and Shift only change the selection.
    m_mouseHeld = !(event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier));
    if (!ready() || !m_mouseHeld)
        return;
    m_model->drag()->setDragStatus(DragHints::DragStatus::idle);
    m_model->media()->prepare(*m_media);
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
        m_model->media()->reveal(*m_media);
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
    m_model->media()->prepare(*m_media);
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
    if (dragsSelection()) {
        m_model->drag()->setDragStatus(DragHints::DragStatus::preparingMany);
        waitAndDragMany(this, m_model, m_interaction, m_model->session()->selected(), *m_media,
                        m_model->selection()->ids());
        return;
    }
    const auto cached = m_model->media()->cached().constFind(m_media->id);
    if (cached != m_model->media()->cached().cend() &&
        QFileInfo::exists(cached.value().toLocalFile())) {
        m_model->drag()->setDragStatus(DragHints::DragStatus::idle);
        startDrag({cached.value()});
        return;
    }
    m_model->drag()->setDragStatus(DragHints::DragStatus::preparing);
    waitAndDrag(this, m_model, m_interaction, m_model->session()->selected(), *m_media);
}

QCoro::Task<> DragView::waitAndDrag(QPointer<DragView> view, QPointer<BrowserModel> model,
                                    QUuid press, std::optional<Phone> phone, Media media) {
    QUrl file;
    try {
        file = co_await model->media()->localFile(media);
    } catch (...) {
        // The model has shown why; the trace says the drag ended here.
        qCDebug(lcUi) << "Drag ended without the original:" << describe(std::current_exception());
        if (model)
            model->drag()->setDragStatus(DragHints::DragStatus::idle);
        co_return;
    }
    // The download may finish inside a network reply's signal; the drag's nested event loop must
    // not run in there. The checks below run together, right before the drag.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!view || !view->stillPressing(model, press, phone, media.id))
        co_return;
    if (view->m_mouseHeld && view->window() && view->m_primaryDown()) {
        model->drag()->setDragStatus(DragHints::DragStatus::idle);
        view->startDrag({file});
    } else {
        model->drag()->setDragStatus(DragHints::DragStatus::ready);
    }
}

QCoro::Task<> DragView::waitAndDragMany(QPointer<DragView> view, QPointer<BrowserModel> model,
                                        QUuid press, std::optional<Phone> phone, Media media,
                                        QSet<qint64> ids) {
    QList<QUrl> files;
    try {
        // Whatever is missing downloads as one batch, with its progress shown.
        files = co_await model->batch()->files(ids);
    } catch (...) {
        qCDebug(lcUi) << "Drag ended without every original:" << describe(std::current_exception());
        if (model)
            model->drag()->setDragStatus(DragHints::DragStatus::idle);
        co_return;
    }
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!view || !view->stillPressing(model, press, phone, media.id))
        co_return;
    if (view->m_mouseHeld && view->window() && view->m_primaryDown()) {
        model->drag()->setDragStatus(DragHints::DragStatus::idle);
        view->startDrag(files);
    } else {
        model->drag()->setDragStatus(DragHints::DragStatus::readyMany);
    }
}

bool DragView::stillPressing(const QPointer<BrowserModel>& model, QUuid press,
                             const std::optional<Phone>& phone, qint64 mediaId) const {
    return model && m_interaction == press && m_media && m_media->id == mediaId &&
           model->session()->selected() == phone;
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
