import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orrila

// A large view of one listed item over the grid: the thumbnail at once, the original as soon as it
// is saved (opening a photo starts its download). Left and Right move through the rows as shown,
// Escape closes. A video shows its thumbnail and "Play", which opens the saved original in the
// desktop's default player.
FocusScope {
    id: preview

    required property BrowserModel browserModel
    required property MediaListModel rows
    property int row: -1
    property bool open: false
    // Read again when the listing learns of a saved original.
    property int savedRevision: 0

    readonly property var media: open && rows.count > 0 ? rows.mediaAt(row) : undefined
    readonly property bool hasMedia: media !== undefined && media !== null
    readonly property bool isVideo: hasMedia && media.isVideo
    readonly property url originalUrl: {
        savedRevision
        return hasMedia && !isVideo ? rows.originalAt(row) : ""
    }
    readonly property bool showsOriginal: original.status === Image.Ready

    signal closeRequested

    function move(step) {
        const next = rows.moveFocus(step, false)
        if (next >= 0)
            row = next
    }

    visible: open
    Keys.onPressed: event => {
        switch (event.key) {
        case Qt.Key_Left: move(-1); break
        case Qt.Key_Right: move(1); break
        case Qt.Key_Escape:
        case Qt.Key_Space: closeRequested(); break
        default: return
        }
        event.accepted = true
    }

    // Read from the value itself: the bindings on it may not have followed yet.
    onMediaChanged: {
        if (media !== undefined && media !== null && !media.isVideo)
            browserModel.originals.prepare(media)
    }

    Connections {
        target: preview.browserModel.originals
        function onSavedChanged() { preview.savedRevision++ }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.windowBackground
    }

    // Clicks and hovering stay in the preview.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 10

        Item {
            id: stage
            Layout.fillWidth: true
            Layout.fillHeight: true

            Image {
                objectName: "previewThumbnail"
                anchors.fill: parent
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                cache: false
                source: preview.hasMedia ? preview.rows.thumbnailAt(preview.row) : ""
                visible: !preview.showsOriginal
            }

            Image {
                id: original
                objectName: "previewOriginal"
                anchors.fill: parent
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                cache: false
                autoTransform: true
                // Decoded no larger than the stage, however large the photo.
                sourceSize.width: Math.ceil(stage.width * Screen.devicePixelRatio)
                sourceSize.height: Math.ceil(stage.height * Screen.devicePixelRatio)
                source: preview.originalUrl
                visible: status === Image.Ready
            }

            BusyIndicator {
                objectName: "previewBusy"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                running: visible
                visible: preview.hasMedia && !preview.isVideo && !preview.showsOriginal
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            Button {
                objectName: "previewPrevious"
                function accessiblePressAction() { if (enabled) clicked() }
                text: qsTr("Previous")
                enabled: preview.row > 0
                onClicked: preview.move(-1)
            }

            Label {
                objectName: "previewName"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideMiddle
                textFormat: Text.PlainText
                text: preview.hasMedia ? ViewRules.phoneText(preview.media.name) : ""
            }

            Button {
                objectName: "previewPlay"
                function accessiblePressAction() { if (enabled) clicked() }
                visible: preview.isVideo
                text: qsTr("Play")
                onClicked: preview.browserModel.originals.open(preview.media)
            }

            Button {
                objectName: "previewNext"
                function accessiblePressAction() { if (enabled) clicked() }
                text: qsTr("Next")
                enabled: preview.row < preview.rows.count - 1
                onClicked: preview.move(1)
            }

            Button {
                objectName: "previewClose"
                function accessiblePressAction() { if (enabled) clicked() }
                text: qsTr("Close")
                onClicked: preview.closeRequested()
            }
        }
    }
}
