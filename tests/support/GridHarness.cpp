/*
 * Loads a small QML window around the media grid and finds pieces of it for the tests. showGrid()
 * has to succeed first, since the other lookups go through the grid without checking it. They walk
 * the live item tree by object name and property, so what they return belongs to the scene, not to
 * the caller.
 */
#include "support/GridHarness.h"

#include "ui/MainWindow.h"

#include <QQmlComponent>
#include <QQmlProperty>
#include <algorithm>

void GridFixture::TearDown() {
    // The window's objects must go while their engine lives, and both before the base class
    // destroys the model they show.
    window.reset();
    engine.reset();
    ModelFixture::TearDown();
}

bool GridFixture::showGrid(int width, int height) {
    engine = std::make_unique<QQmlEngine>();
    prepareEngine(*engine, *model);
    QQmlComponent component(engine.get());
    component.setData(R"(
        import QtQuick
        import QtQuick.Window
        import Orrila
        Window {
            id: win
            required property BrowserModel browserModel
            property int filter: 0
            property alias grid: theGrid
            MediaGrid {
                id: theGrid
                objectName: "mediaGrid"
                anchors.fill: parent
                browserModel: win.browserModel
                filter: win.filter
            }
        })",
                      QUrl(QStringLiteral("qrc:/harness/GridHarness.qml")));
    // Qt 6.4 crashes creating a component that failed to load: its errors are the answer.
    if (!component.isReady()) {
        qWarning().noquote() << component.errorString();
        return false;
    }
    // The QML marks browserModel as required, so it has to be given at creation; setting it
    // afterwards would be too late.
    QObject* root = component.createWithInitialProperties(
        {{QStringLiteral("browserModel"), QVariant::fromValue(model.get())},
         {QStringLiteral("width"), width},
         {QStringLiteral("height"), height}});
    if (!root) {
        qWarning().noquote() << component.errorString();
        return false;
    }
    window.reset(qobject_cast<QQuickWindow*>(root));
    if (!window)
        return false;
    grid = window->findChild<QQuickItem*>(QStringLiteral("mediaGrid"));
    window->show();
    return grid && QTest::qWaitForWindowExposed(window.get());
}

void GridFixture::setFilter(int filter) {
    // The grid's filter is bound to this window property, so the change reaches it through the
    // binding.
    window->setProperty("filter", filter);
}

QList<QQuickItem*> GridFixture::tiles() const {
    QList<QQuickItem*> result;
    auto* view = grid->property("view").value<QQuickItem*>();
    auto* content = view->property("contentItem").value<QQuickItem*>();
    // Tiles carry their identity, the footer does not; the view's rows hold tiles.
    const auto take = [&](QQuickItem* item) {
        if (item->property("identity").isValid() && item->isVisible())
            result.append(item);
    };
    // Two levels are searched, since a tile may lie directly in the content item or inside one of
    // its rows.
    for (QQuickItem* item : content->childItems()) {
        take(item);
        for (QQuickItem* inner : item->childItems())
            take(inner);
    }
    const auto place = [](QQuickItem* item) {
        const QPointF at = item->mapToScene(QPointF());
        return std::pair(at.y(), at.x());
    };
    // Child order need not follow position, so y decides first, then x: tiles at (x, y) = (0,
    // 200), (190, 0) and (0, 0) come out as (0, 0), (190, 0), (0, 200).
    std::sort(result.begin(), result.end(),
              [&](QQuickItem* a, QQuickItem* b) { return place(a) < place(b); });
    return result;
}

QQuickItem* GridFixture::tileFor(qint64 mediaId) const {
    // Media whose tile is not built or is hidden gives null too, even when the model lists it.
    for (QQuickItem* tile : tiles())
        if (tile->property("media").value<Media>().id == mediaId)
            return tile;
    return nullptr;
}

QQuickItem* GridFixture::part(QQuickItem* tile, const char* objectName) {
    // A null tile passes through as null, so the result of tileFor() can be handed in unchecked.
    return tile ? tile->findChild<QQuickItem*>(QLatin1String(objectName)) : nullptr;
}

DragView* GridFixture::dragViewOf(QQuickItem* tile) {
    return tile ? tile->findChild<DragView*>(QStringLiteral("dragView")) : nullptr;
}

bool GridFixture::shown(QQuickItem* item) {
    for (QQuickItem* it = item; it; it = it->parentItem())
        if (!it->isVisible())
            return false;
    // The loop never runs for a null item, which must not count as shown.
    return item != nullptr;
}

QQuickItem* GridFixture::footerPart(const char* objectName) const {
    auto* view = grid->property("view").value<QQuickItem*>();
    auto* footer = view->property("footerItem").value<QQuickItem*>();
    return footer ? footer->findChild<QQuickItem*>(QLatin1String(objectName)) : nullptr;
}

int GridFixture::pictureStatus(QQuickItem* tile) {
    QQuickItem* picture = part(tile, "picture");
    // -1 tells a missing tile or picture from a QML Image's own statuses, which start at 0.
    return picture ? picture->property("status").toInt() : -1;
}

QPoint GridFixture::squareCentre(QQuickItem* tile) {
    QQuickItem* square = part(tile, "square");
    // The tile must have a square. One of 101 by 101 at (10, 20) has its centre at (60.5, 70.5),
    // rounded to (61, 71).
    return square->mapToScene(QPointF(square->width() / 2, square->height() / 2)).toPoint();
}

qreal GridFixture::top(QQuickItem* tile) {
    return tile->mapToScene(QPointF()).y();
}
