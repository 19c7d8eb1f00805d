import QtQuick
import QtQuick.Controls
import Orrila

// One listed item: its thumbnail in a rounded square, the video badge, the download mark and the
// file name (its path and size in the tooltip and the accessible description), with the drag
// surface over the square.
Item {
    id: tile

    required property var media
    required property string name
    required property bool isVideo
    required property string durationText
    required property string tooltip
    required property string details
    required property string fileName
    required property bool downloading
    required property bool cached
    required property string identity
    required property url thumbnail
    required property int index
    required property bool selected
    required property bool focused
    required property real received
    required property real size
    required property string accessibleName
    required property BrowserModel browserModel
    property Item grid
    readonly property alias dragView: dragView

    // A thumbnail request has finished, with or without an image.
    readonly property bool attempted: picture.status === Image.Ready
                                      || picture.status === Image.Error
    readonly property bool hasImage: picture.status === Image.Ready
    // Of the original, once the first bytes are reported: the ring replaces the spinner.
    readonly property bool measured: downloading && received >= 0 && size > 0
    readonly property real fraction: measured ? Math.min(1, received / size) : 0
    // What a screen reader says after the name: what the item is and what became of its original.
    readonly property string stateText: {
        const parts = [isVideo ? qsTr("video, %1").arg(durationText) : qsTr("photo")]
        if (downloading)
            parts.push(measured ? qsTr("downloading, %1%").arg(Math.round(fraction * 100))
                                : qsTr("downloading"))
        else if (cached)
            parts.push(qsTr("saved"))
        if (selected)
            parts.push(qsTr("selected"))
        return parts.join(", ")
    }

    // Out of the grid's view, waiting to be reused for another row, or left by a row that is gone
    // (index -1) until the grid lets it go: hidden, so it takes no pointer and shows no tooltip.
    // The grid's row says which.
    property bool pooled: false

    implicitHeight: column.implicitHeight
    visible: !pooled && index >= 0

    HoverHandler {
        id: hover
    }
    // Built for the hovered tile only: a long grid scrolls past many tiles a second.
    Loader {
        objectName: "tooltipLoader"
        anchors.fill: parent
        active: hover.hovered
        sourceComponent: Item {
            BelowToolTip {
                objectName: "tileTip"
                visible: true
                delay: 700
                text: ViewRules.inertText(tile.tooltip)
            }
        }
    }

    Column {
        id: column
        width: tile.width
        spacing: 6

        Item {
            id: square
            objectName: "square"
            width: tile.width
            height: width

            Rectangle {
                anchors.fill: parent
                color: Theme.controlBackground
            }

            Image {
                id: picture
                objectName: "picture"
                anchors.fill: parent
                // The model's cache answers a tile that comes back into view.
                cache: false
                asynchronous: true
                fillMode: Image.PreserveAspectCrop
                source: tile.thumbnail
                visible: status === Image.Ready
                // The drag shows the picture this tile shows, whether or not the model still
                // holds the thumbnail by then: the image the model has just answered, kept.
                onStatusChanged: {
                    if (status === Image.Ready)
                        dragView.takeThumbnail();
                    else
                        dragView.clearPreview();
                }
            }

            Symbol {
                objectName: "placeholderSymbol"
                anchors.centerIn: parent
                visible: tile.attempted && !tile.hasImage
                name: "photo"
                size: 28
                color: Theme.secondary
            }

            // Most thumbnails come within a moment (the model's cache answers a tile scrolled
            // back into view): the spinner is built only for one that takes longer.
            Timer {
                id: slowThumbnail
                interval: 300
                running: !tile.attempted
            }
            Loader {
                anchors.centerIn: parent
                active: !tile.attempted && !slowThumbnail.running
                sourceComponent: BusyIndicator {
                    objectName: "thumbnailSpinner"
                    running: true
                    width: 20
                    height: 20
                }
            }

            VideoBadge {
                objectName: "videoBadge"
                visible: tile.isVideo
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 6
                text: tile.durationText
            }

            Rectangle {
                objectName: "selectedMark"
                anchors.fill: parent
                visible: tile.selected
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.22)
                border.width: 3
                border.color: Theme.accent
            }

            // Both built only while the original downloads.
            Loader {
                anchors.centerIn: parent
                active: tile.downloading && !tile.measured
                sourceComponent: BusyIndicator {
                    objectName: "downloadSpinner"
                    running: true
                    width: 20 + 16
                    height: 20 + 16
                    padding: 8
                }
            }

            Loader {
                anchors.centerIn: parent
                active: tile.measured
                sourceComponent: ProgressRing {
                    objectName: "downloadRing"
                    fraction: tile.fraction
                }
            }

            Rectangle {
                objectName: "cachedMark"
                visible: !tile.downloading && tile.cached
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 6
                width: 18
                height: 18
                radius: 9
                color: Qt.rgba(0, 0, 0, 0.5)

                Symbol {
                    anchors.centerIn: parent
                    name: "checkmark"
                    size: 12
                    color: "white"
                }
            }

            // Rounds the square's corners (7 points) by covering them in the window's colour: a
            // layer per tile would cost more than a long grid can afford.
            Rectangle {
                x: -6
                y: -6
                width: parent.width + 12
                height: parent.height + 12
                radius: 7 + 6
                color: "transparent"
                border.width: 6
                border.color: Theme.windowBackground
            }

            // The keyboard's focus, outside the selection's mark so both show.
            Rectangle {
                id: focusFrame
                objectName: "focusFrame"
                x: -3
                y: -3
                width: parent.width + 6
                height: parent.height + 6
                radius: 9
                visible: tile.focused && (tile.grid ? tile.grid.view.activeFocus : true)
                color: "transparent"
                border.width: 2
                border.color: Theme.focus
                // After the event for the grid itself, which the grid's own focus sends first.
                onVisibleChanged: if (visible) Qt.callLater(FocusAccessibility.moved, dragView)
            }

            DragView {
                id: dragView
                objectName: "dragView"
                anchors.fill: parent
                media: tile.media
                model: tile.browserModel
                Accessible.role: Accessible.Button
                Accessible.name: tile.accessibleName
                Accessible.description: tile.stateText + "; " + ViewRules.phoneText(tile.details)
                Accessible.selected: tile.selected
                Accessible.focused: focusFrame.visible
                // A function, not a handler: the button role already lists Press once.
                function accessiblePressAction() { dragView.accessibilityPress() }
                Accessible.onToggleAction: if (tile.grid) tile.grid.press(tile.index, Qt.ControlModifier)
                onContextMenuRequested: if (tile.grid) tile.grid.openTileMenu(dragView, tile.index)
                onPressedWith: modifiers => { if (tile.grid) tile.grid.press(tile.index, modifiers) }
                onPreviewRequested: if (tile.grid) tile.grid.openPreview(tile.index)
                // Only an assistive tool's SetFocus lands here; the grid holds the keyboard, and
                // the focus goes back to the grid itself, or the grid's next focus (after the
                // preview, say) would land on this tile again.
                onActiveFocusChanged: if (activeFocus && tile.grid) {
                    focus = false
                    tile.grid.focusTile(tile.index)
                }
            }
        }

        // A plain Text: a Label costs more to build, and a scrolling grid builds a row of tiles
        // every few frames.
        Text {
            objectName: "nameLine"
            width: tile.width
            // The tile's button already says it.
            Accessible.ignored: true
            // The file name, cut in its middle: camera files differ at their ends.
            text: ViewRules.phoneText(tile.fileName)
            textFormat: Text.PlainText
            font.pixelSize: Theme.captionSize
            color: Theme.secondary
            elide: Text.ElideMiddle
            maximumLineCount: 1
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
