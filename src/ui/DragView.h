#pragma once

#include "model/TaskScope.h"
#include "protocol/Media.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class BrowserModel;
class QDrag;
Q_MOC_INCLUDE("model/BrowserModel.h")

// The drag surface over a tile's picture. A press fetches the item's original, a double click
// reveals it, and dragging hands the original file to another application; when the original is
// not on disk yet the drag waits for it while the button stays down. Dragging a tile of a
// selection of several hands over every selected original, once all are on disk. A press with
// Ctrl or Shift only selects; a double click with Alt asks for the preview. Only the latest press
// may start a drag or change the hint.
class DragView : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // A Media value, or undefined.
    Q_PROPERTY(QVariant media READ mediaValue WRITE setMediaValue NOTIFY mediaChanged)
    Q_PROPERTY(BrowserModel* model READ model WRITE setModel NOTIFY modelChanged)
    // The drag image: the picture the tile shows, handed over by the tile. When the tile has none,
    // the model's cached thumbnail, else the "photo" symbol. Another item (a reused tile) starts
    // with none, and no press of the item before it goes on.
    Q_PROPERTY(QImage preview READ preview WRITE setPreview NOTIFY previewChanged)

public:
    // Runs the drag session and answers the action taken. The default runs QDrag::exec, which
    // spins a nested event loop until the drop.
    using DragRunner = std::function<Qt::DropAction(QDrag& drag, Qt::DropActions supported)>;
    // Whether the primary button is down at this moment, asked of the window system.
    using ButtonProbe = std::function<bool()>;

    explicit DragView(QQuickItem* parent = nullptr);
    ~DragView() override;

    [[nodiscard]] QVariant mediaValue() const;
    void setMediaValue(const QVariant& value);
    [[nodiscard]] const std::optional<Media>& media() const { return m_media; }
    void setMedia(std::optional<Media> media);
    [[nodiscard]] BrowserModel* model() const { return m_model; }
    void setModel(BrowserModel* model);
    [[nodiscard]] QImage preview() const { return m_preview; }
    void setPreview(const QImage& preview);
    Q_INVOKABLE void clearPreview() { setPreview({}); }
    // The tile shows its thumbnail: keep the image the model has just answered with, so the drag
    // has it even once the model's cache has let it go.
    Q_INVOKABLE void takeThumbnail() { setPreview(cachedThumbnail()); }

    // Seams for tests.
    void setDragRunner(DragRunner runner) { m_runDrag = std::move(runner); }
    void setButtonProbe(ButtonProbe probe) { m_primaryDown = std::move(probe); }

    // The context menu's and the accessibility actions.
    Q_INVOKABLE void downloadOriginal();
    Q_INVOKABLE void revealInFileManager();
    Q_INVOKABLE bool accessibilityPress();

signals:
    void mediaChanged();
    void modelChanged();
    void previewChanged();
    // A right click: the tile opens its context menu at `position` (item coordinates).
    void contextMenuRequested(QPointF position);
    // A left press, with its keyboard modifiers; the view turns it into a selection gesture.
    void pressedWith(int modifiers);
    // A double click with Alt: the view opens its preview of the item.
    void previewRequested();
    // A drag session is about to start with `file` (the first of several).
    void dragStarted(const QUrl& file);
    // A drag session ended with `action` (Qt::IgnoreAction when nothing was dropped).
    void dragFinished(Qt::DropAction action);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;

private:
    [[nodiscard]] bool ready() const { return m_media && m_model; }
    void beginDragAttempt();
    void startDrag(const QList<QUrl>& files);
    [[nodiscard]] bool dragsSelection() const;
    [[nodiscard]] QImage dragImage() const;
    [[nodiscard]] QImage cachedThumbnail() const;
    // Waits for the item's original (`ids` empty) or the selection's, then drags them if `press`
    // (this view's) and `selection` (the session's) are still current and the button is down.
    QCoro::Task<> waitAndDrag(TaskScope press, TaskScope selection, QPointer<BrowserModel> model,
                              Media media, QSet<qint64> ids);

    std::optional<Media> m_media;
    QPointer<BrowserModel> m_model;
    QImage m_preview;
    bool m_started = false;
    // The generation of the latest press (or item): a wait of an earlier one drags nothing.
    QUuid m_press = QUuid::createUuid();
    bool m_mouseHeld = false;
    QPointF m_pressPosition;
    DragRunner m_runDrag;
    ButtonProbe m_primaryDown;
};
