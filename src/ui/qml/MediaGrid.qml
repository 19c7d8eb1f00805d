import QtQuick
import QtQuick.Controls
import Orrila.Grid

// The photos tab's grid: the listed items that pass the filter, as square tiles in adaptive
// columns, then the end-of-list row. Tiles are built only near the visible part.
GridView {
    id: grid

    // The BrowserModel.
    property QtObject browserModel
    // 0 all, 1 photos, 2 videos (the filter's segment order).
    property int filter: 0

    readonly property real padding: 20
    readonly property real columnSpacing: 12
    readonly property real rowSpacing: 16
    readonly property real minimumColumn: 132
    readonly property real maximumColumn: 180
    readonly property real nameSpacing: 6

    readonly property real availableWidth: Math.max(0, width - 2 * padding)
    readonly property int columns: Math.max(1, Math.floor((availableWidth + columnSpacing)
                                                          / (minimumColumn + columnSpacing)))
    readonly property real columnWidth: Math.max(1, Math.min(maximumColumn,
        (availableWidth - columnSpacing * (columns - 1)) / columns))
    // Left over when every column is at its widest: shared on both sides, so the tiles are centred.
    readonly property real slack: Math.max(0, availableWidth
                                           - columns * columnWidth - (columns - 1) * columnSpacing)

    function openTileMenu(dragView) {
        tileMenu.target = dragView
        tileMenu.popup()
    }

    clip: true
    boundsBehavior: Flickable.StopAtBounds
    cacheBuffer: Math.round(cellHeight * 2)
    leftMargin: padding + slack / 2
    // Half a point more room than the columns need, so rounding never drops a column.
    rightMargin: width - leftMargin - columns * cellWidth - 0.5
    topMargin: padding
    bottomMargin: padding
    cellWidth: columnWidth + columnSpacing
    cellHeight: columnWidth + nameSpacing + nameMetrics.height + rowSpacing

    model: MediaListModel {
        browserModel: grid.browserModel
        filter: grid.filter
    }

    delegate: MediaTile {
        width: grid.columnWidth
        browserModel: grid.browserModel
        grid: grid
    }

    footer: MediaGridFooter {
        x: -grid.leftMargin
        width: grid.width
        browserModel: grid.browserModel
    }

    ScrollBar.vertical: ScrollBar {
        policy: ScrollBar.AlwaysOn
    }

    FontMetrics {
        id: nameMetrics
        font.pixelSize: 10
    }

    Menu {
        id: tileMenu
        property DragView target

        MenuItem {
            text: "Download original"
            onTriggered: if (tileMenu.target) tileMenu.target.downloadOriginal()
        }
        MenuItem {
            text: "Show in Finder"
            onTriggered: if (tileMenu.target) tileMenu.target.showInFinder()
        }
    }
}
