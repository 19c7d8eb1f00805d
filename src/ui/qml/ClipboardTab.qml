import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orrila

// One-shot text transfers between this computer's clipboard and the phone's.
Item {
    id: clipboardTab

    required property BrowserModel browserModel
    // Every tab's view is given the window's view, which keeps the state that outlives a tab;
    // this one keeps none there.
    required property BrowserView viewState

    objectName: "clipboardTab"
    enabled: !browserModel.clipboard.clipboardBusy

    Shortcut {
        objectName: "sendShortcut"
        sequence: "Ctrl+Shift+S"
        enabled: clipboardTab.enabled
        onActivated: sendButton.clicked()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 20

        Item {
            Layout.fillHeight: true
        }

        Symbol {
            Layout.alignment: Qt.AlignHCenter
            name: "clipboard"
            size: 36
            color: Theme.secondary
            opacity: clipboardTab.enabled ? 1 : 0.5
        }

        Button {
            id: sendButton

            objectName: "sendClipboardButton"
            function accessiblePressAction() { if (enabled) clicked() }
            Layout.alignment: Qt.AlignHCenter
            text: ViewRules.sendClipboardAction
            Accessible.name: text
            onClicked: clipboardTab.browserModel.clipboard.transferClipboard(ClipboardTransfer.ClipboardAction.send)
        }

        Button {
            objectName: "getClipboardButton"
            function accessiblePressAction() { if (enabled) clicked() }
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Get phone clipboard")
            Accessible.name: text
            onClicked: clipboardTab.browserModel.clipboard.transferClipboard(ClipboardTransfer.ClipboardAction.receive)
        }

        Label {
            id: clipboardStatus

            objectName: "clipboardStatus"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: clipboardTab.browserModel.clipboard.clipboardStatus
            textFormat: Text.PlainText
            color: Theme.secondary
            // Announced through the notification below; nothing while empty.
            Accessible.ignored: true

            Announcement {
                anchors.fill: parent
                text: clipboardStatus.text
            }
        }

        FailureDetails {
            objectName: "clipboardStatusDetails"
            Layout.alignment: Qt.AlignHCenter
            details: clipboardTab.browserModel.clipboard.clipboardStatusDetails
            clipboard: clipboardTab.browserModel.clipboard
        }

        Label {
            objectName: "clipboardHint"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr("On your phone, share text to Orrila or tap Send clipboard to Mac.\nThen get it here within two minutes.")
            font.pixelSize: Theme.calloutSize
            color: Theme.secondary
        }

        Item {
            Layout.fillHeight: true
        }
    }
}
