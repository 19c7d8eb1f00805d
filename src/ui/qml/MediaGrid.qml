import QtQuick
import QtQuick.Controls
import Orrila

// The photos tab's grid: the listed items that pass the filter, as square tiles in adaptive
// columns, then the end-of-list row. Tiles are built only near the visible part.
Item {
    id: root

    required property BrowserModel browserModel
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
    readonly property alias count: gridView.count
    readonly property alias view: gridView

    clip: true

    function openTileMenu(dragView) {
        tileMenu.target = dragView
        tileMenu.popup()
    }

    GridView {
        id: gridView
        objectName: "gridView"

        // Exactly as wide as its columns (each cell carries the spacing after its tile, and half a
        // point spare keeps rounding from dropping a column); the padding lies outside.
        x: root.padding + root.slack / 2
        width: root.columns * cellWidth + 0.5
        height: root.height
        topMargin: root.padding
        bottomMargin: root.padding
        cellWidth: root.columnWidth + root.columnSpacing
        cellHeight: root.columnWidth + root.nameSpacing + nameMetrics.height + root.rowSpacing
        cacheBuffer: Math.round(cellHeight * 2)
        boundsBehavior: Flickable.StopAtBounds
        // No current item: it would keep its tile alive however far the grid scrolls.
        currentIndex: -1
        clip: false

        model: MediaListModel {
            browserModel: root.browserModel
            filter: root.filter
        }

        delegate: MediaTile {
            width: root.columnWidth
            browserModel: root.browserModel
            grid: root
        }

        footer: MediaGridFooter {
            width: gridView.width - root.columnSpacing
            browserModel: root.browserModel
        }

        ScrollBar.vertical: scrollBar
    }

    ScrollBar {
        id: scrollBar
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: parent.right
        policy: ScrollBar.AlwaysOn
    }

    // The padding beside the columns scrolls too.
    WheelHandler {
        target: null
        onWheel: event => {
            const step = event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 2
            const top = gridView.originY - gridView.topMargin
            const bottom = Math.max(top, gridView.originY + gridView.contentHeight
                                    + gridView.bottomMargin - gridView.height)
            gridView.contentY = Math.max(top, Math.min(bottom, gridView.contentY - step))
        }
    }

    FontMetrics {
        id: nameMetrics
        font.pixelSize: 10
    }

    Menu {
        id: tileMenu
        property DragView target

        MenuItem {
            text: qsTr("Download original")
            onTriggered: if (tileMenu.target) tileMenu.target.downloadOriginal()
        }
        MenuItem {
            text: ViewRules.revealAction
            onTriggered: if (tileMenu.target) tileMenu.target.revealInFileManager()
        }
    }
}
