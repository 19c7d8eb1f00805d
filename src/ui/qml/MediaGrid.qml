import QtQuick
import QtQuick.Controls
import Orrila

// The photos tab's grid: the listed items that pass the filter, as square tiles in adaptive
// columns, then the end-of-list row. The view is a list of rows of tiles, built only near the
// visible part and reused as they scroll out. Below it the selection bar; over it, when open, the
// preview. The keyboard moves a focus between tiles.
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
    // Whole device pixels, so that a tile's picture is drawn pixel for pixel; the rest goes to
    // the slack.
    readonly property real pixelRatio: Math.max(1, Screen.devicePixelRatio)
    readonly property real columnWidth: Math.max(1, Math.min(maximumColumn,
        Math.floor((availableWidth - columnSpacing * (columns - 1)) / columns * pixelRatio)
        / pixelRatio))
    // Left over when every column is at its widest: shared on both sides, so the tiles are centred.
    readonly property real slack: Math.max(0, availableWidth
                                           - columns * columnWidth - (columns - 1) * columnSpacing)
    // Thumbnails are decoded to the tiles' own pixels, so that scrolling draws them unscaled.
    Binding {
        target: root.browserModel.session
        property: "tilePoints"
        value: root.columnWidth
        when: root.availableWidth > 0
        restoreMode: Binding.RestoreNone
    }

    readonly property alias count: listModel.count
    readonly property alias view: gridView
    readonly property alias rows: listModel
    readonly property alias preview: preview
    readonly property QtObject selection: browserModel.selection

    clip: true

    function openTileMenu(dragView, row, atItem) {
        tileMenu.target = dragView
        tileMenu.row = row
        if (atItem)
            tileMenu.popup(dragView, dragView.width / 2, dragView.height / 2)
        else
            tileMenu.popup()
    }

    function press(row, modifiers) {
        listModel.press(row, modifiers)
        gridView.forceActiveFocus()
    }

    // A screen reader moved its focus to a tile: the keys that follow act on that tile.
    function focusTile(row) {
        listModel.focusOn(row)
        gridView.forceActiveFocus()
    }

    // The tile of a row of the list, if it is built now.
    function tileAt(row) {
        if (row < 0 || row >= listModel.count)
            return null
        const line = gridView.itemAtIndex(Math.floor(row / columns))
        return line ? line.cellAt(row - line.first) : null
    }

    function showRow(row) {
        gridView.positionViewAtIndex(Math.floor(row / columns), ListView.Contain)
    }

    function focusedTile() {
        return tileAt(listModel.focusRow())
    }

    // Enter, Ctrl+D and the menus: the selection when there is one, else the focused item.
    function downloadChosen() {
        if (selection.count > 0) {
            browserModel.batch.downloadSelection()
        } else {
            const media = listModel.mediaAt(listModel.focusRow())
            if (media !== undefined)
                browserModel.originals.prepare(media)
        }
    }

    // The preview moves the grid's focus with it, so it starts on the tile it was opened for, and
    // closing hands the keyboard back to the tile of the item it showed last.
    function openPreview(row) {
        if (row < 0 || row >= listModel.count)
            return
        listModel.focusOn(row)
        preview.row = row
        preview.open = true
        preview.takeFocus()
    }

    function closePreview() {
        preview.open = false
        const row = listModel.focusRow()
        if (row >= 0)
            showRow(row)
        gridView.forceActiveFocus()
        // A tile built just now shows its focus frame from the start, with no change to tell.
        const tile = focusedTile()
        if (tile)
            Qt.callLater(FocusAccessibility.moved, tile.dragView)
    }

    function handleKey(event) {
        const shift = (event.modifiers & Qt.ShiftModifier) !== 0
        const control = (event.modifiers & Qt.ControlModifier) !== 0
        let step = 0
        switch (event.key) {
        case Qt.Key_Left: step = -1; break
        case Qt.Key_Right: step = 1; break
        case Qt.Key_Up: step = -columns; break
        case Qt.Key_Down: step = columns; break
        case Qt.Key_A:
            if (!control)
                return
            listModel.selectAll()
            event.accepted = true
            return
        case Qt.Key_D:
            if (!control)
                return
            downloadChosen()
            event.accepted = true
            return
        case Qt.Key_Escape:
            selection.clear()
            event.accepted = true
            return
        case Qt.Key_Return:
        case Qt.Key_Enter:
            if (control) {
                const media = listModel.mediaAt(listModel.focusRow())
                if (media !== undefined)
                    browserModel.originals.reveal(media)
            } else {
                downloadChosen()
            }
            event.accepted = true
            return
        case Qt.Key_Space:
            openPreview(listModel.focusRow())
            event.accepted = true
            return
        case Qt.Key_Menu: {
            const tile = focusedTile()
            if (tile)
                openTileMenu(tile.dragView, listModel.focusRow(), true)
            event.accepted = true
            return
        }
        default:
            return
        }
        const row = listModel.moveFocus(step, shift)
        if (row >= 0)
            showRow(row)
        event.accepted = true
    }

    MediaListModel {
        id: listModel
        browserModel: root.browserModel
        filter: root.filter
        firstScreen: root.columns * Math.max(1, Math.ceil(gridView.height / gridView.cellHeight))
    }

    ListView {
        id: gridView
        objectName: "gridView"

        // Exactly as wide as its columns (each cell carries the spacing after its tile, and half a
        // point spare keeps rounding from dropping a column); the padding lies outside.
        readonly property real cellWidth: root.columnWidth + root.columnSpacing
        readonly property real cellHeight: root.columnWidth + root.nameSpacing + nameMetrics.height
                                           + root.rowSpacing
        x: root.padding + root.slack / 2
        width: root.columns * cellWidth + 0.5
        height: root.height - selectionBar.height
        topMargin: root.padding
        bottomMargin: root.padding
        cacheBuffer: Math.round(cellHeight * 2)
        // Rows leaving the view are kept for the rows coming in, so a row and its tiles hold
        // nothing of their own beyond what their place gives them.
        reuseItems: true
        boundsBehavior: Flickable.StopAtBounds
        // No current item: it would keep its row alive however far the grid scrolls.
        currentIndex: -1
        highlightFollowsCurrentItem: false
        clip: false
        // Covered by the preview: hidden, so neither the keyboard nor a screen reader finds it.
        visible: !preview.open
        focus: true
        activeFocusOnTab: true
        Accessible.role: Accessible.List
        Accessible.name: qsTr("Photos and videos")
        Keys.onPressed: event => root.handleKey(event)

        model: GridRows {
            id: gridRows
            source: listModel
            columns: root.columns
        }

        delegate: Row {
            id: line

            required property int index
            readonly property int first: index * gridRows.columns
            // Out of the view, waiting to be reused for another place: hidden with its tiles.
            property bool pooled: false

            function cellAt(column) {
                return cells.itemAt(column)
            }

            width: gridView.width
            height: gridView.cellHeight
            spacing: root.columnSpacing
            visible: !pooled
            ListView.onPooled: pooled = true
            ListView.onReused: pooled = false

            Repeater {
                id: cells
                model: GridRowCells {
                    rows: gridRows
                    row: line.index
                }
                delegate: MediaTile {
                    required property int item
                    index: item
                    pooled: line.pooled
                    width: root.columnWidth
                    browserModel: root.browserModel
                    grid: root
                }
            }
        }

        footer: MediaGridFooter {
            width: gridView.width - root.columnSpacing
            browserModel: root.browserModel
        }

        ScrollBar.vertical: scrollBar
    }

    ScrollBar {
        id: scrollBar
        objectName: "gridScrollBar"
        anchors.top: parent.top
        anchors.bottom: selectionBar.top
        anchors.right: parent.right
        policy: ScrollBar.AlwaysOn
        visible: !preview.open
        Accessible.name: qsTr("Photos and videos")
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

    MediaSelectionBar {
        id: selectionBar
        objectName: "selectionBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        browserModel: root.browserModel
        visible: shown && !preview.open
    }

    // A download that ends saved is said in the tile's words, wherever the focus went since; a
    // batch's are said once, when it ends, as the selection bar shows them.
    Announcement {
        id: savedAnnouncement

        objectName: "savedAnnouncement"
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        width: 1
        height: 1
    }
    Connections {
        target: listModel
        function onSaved(row, accessibleName) {
            if (!root.browserModel.batch.running)
                savedAnnouncement.say(qsTr("%1, saved to Downloads/Orrila")
                                      .arg(ViewRules.phoneText(accessibleName)))
        }
    }
    Connections {
        target: root.browserModel.batch
        function onRunningChanged() {
            if (!root.browserModel.batch.running && root.browserModel.batch.doneText !== "")
                savedAnnouncement.say(root.browserModel.batch.doneText)
        }
    }

    MediaPreview {
        id: preview
        objectName: "preview"
        anchors.fill: parent
        browserModel: root.browserModel
        rows: listModel
        onCloseRequested: root.closePreview()
    }

    Menu {
        id: tileMenu
        objectName: "tileMenu"
        property DragView target
        property int row: -1
        // A tile of a selection of several acts for the whole selection.
        readonly property bool many: target !== null && target.media !== undefined
                                     && root.selection.count > 1
                                     && root.selection.contains(target.media.id)

        MenuItem {
            objectName: "downloadItem"
            Accessible.name: text
            Accessible.onPressAction: if (enabled) clicked()
            text: tileMenu.many ? qsTr("Download %n originals", "", root.selection.count)
                                : qsTr("Download original")
            onTriggered: {
                if (tileMenu.many)
                    root.browserModel.batch.downloadSelection()
                else if (tileMenu.target)
                    tileMenu.target.downloadOriginal()
            }
        }
        MenuItem {
            objectName: "previewItem"
            Accessible.name: text
            Accessible.onPressAction: if (enabled) clicked()
            text: qsTr("Preview")
            onTriggered: root.openPreview(tileMenu.row)
        }
        MenuItem {
            text: ViewRules.revealAction
            Accessible.name: text
            Accessible.onPressAction: if (enabled) clicked()
            onTriggered: if (tileMenu.target) tileMenu.target.revealInFileManager()
        }
    }
}
