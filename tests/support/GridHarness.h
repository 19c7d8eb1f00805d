#pragma once

#include "support/ModelFixture.h"
#include "ui/DragView.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>

// The media grid in a real window (offscreen, or a real X server), showing the fixture's model.
class GridFixture : public ModelFixture {
protected:
    void TearDown() override;

    // Shows a window holding only the grid; false when the views fail to load.
    bool showGrid(int width = 760, int height = 900);
    void setFilter(int filter);

    // The tiles now built, in row order.
    [[nodiscard]] QList<QQuickItem*> tiles() const;
    [[nodiscard]] QQuickItem* tileFor(qint64 mediaId) const;
    [[nodiscard]] static QQuickItem* part(QQuickItem* tile, const char* objectName);
    [[nodiscard]] static DragView* dragViewOf(QQuickItem* tile);
    // Visible on screen: the item and all its ancestors.
    [[nodiscard]] static bool shown(QQuickItem* item);
    [[nodiscard]] QQuickItem* footerPart(const char* objectName) const;
    // A tile's picture is an image (true) or has finished without one.
    [[nodiscard]] static int pictureStatus(QQuickItem* tile);
    // The centre of a tile's square, in window coordinates.
    [[nodiscard]] static QPoint squareCentre(QQuickItem* tile);
    // A tile's top edge in window coordinates: tiles of one row share it.
    [[nodiscard]] static qreal top(QQuickItem* tile);

    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem* grid = nullptr;
};
