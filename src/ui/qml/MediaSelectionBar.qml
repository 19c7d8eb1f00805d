import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orrila

// The bar under the grid while items are selected, a batch downloads or downloads have just
// ended: how many are selected, the batch's progress or what the downloads came to, and what can
// be done with them.
Rectangle {
    id: bar

    required property BrowserModel browserModel

    readonly property int selected: browserModel.selection.count
    readonly property bool running: browserModel.batch.running
    readonly property string done: browserModel.batch.doneText
    readonly property bool shown: selected > 0 || running || done !== ""

    color: Theme.windowBackground
    implicitHeight: shown ? row.implicitHeight + 16 : 0
    height: implicitHeight
    visible: shown

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 1
        color: Theme.separator
    }

    RowLayout {
        id: row

        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 12

        Label {
            objectName: "selectedCount"
            visible: bar.selected > 0
            text: qsTr("%n selected", "", bar.selected)
            font.pixelSize: Theme.footerSize
        }

        ProgressBar {
            objectName: "batchBar"
            visible: bar.running
            Layout.preferredWidth: 120
            from: 0
            to: 1
            value: bar.browserModel.batch.fraction
            Accessible.name: qsTr("Download progress")
        }

        Label {
            id: batchProgress

            objectName: "batchProgress"
            Layout.fillWidth: true
            visible: bar.running
            text: bar.browserModel.batch.progressText
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.secondary
            font.pixelSize: Theme.footerSize
            // Announced through the notification below as the batch goes on.
            Accessible.ignored: true

            Item {
                anchors.fill: parent
                Accessible.role: Accessible.Notification
                Accessible.name: batchProgress.text
                Accessible.ignored: !batchProgress.visible || batchProgress.text === ""
            }
        }

        Label {
            objectName: "batchDone"
            Layout.fillWidth: true
            visible: !bar.running && bar.done !== ""
            text: bar.done
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: Theme.footerSize
        }

        Item {
            visible: !bar.running && bar.done === ""
            Layout.fillWidth: true
        }

        Button {
            objectName: "showDone"
            function accessiblePressAction() { if (enabled) clicked() }
            visible: !bar.running && bar.done !== ""
            text: ViewRules.revealAction
            onClicked: bar.browserModel.batch.showDone()
        }

        // Becomes Cancel while the batch runs.
        Button {
            objectName: "downloadSelected"
            function accessiblePressAction() { if (enabled) clicked() }
            visible: bar.selected > 0 && !bar.running
            text: qsTr("Download %n originals", "", bar.selected)
            onClicked: bar.browserModel.batch.downloadSelection()
        }

        Button {
            objectName: "cancelBatch"
            function accessiblePressAction() { if (enabled) clicked() }
            visible: bar.running
            text: qsTr("Cancel")
            onClicked: bar.browserModel.batch.cancel()
        }

        Button {
            objectName: "clearSelection"
            function accessiblePressAction() { if (enabled) clicked() }
            visible: bar.selected > 0
            text: qsTr("Clear")
            Accessible.name: qsTr("Clear selection")
            onClicked: bar.browserModel.selection.clear()
        }
    }
}
