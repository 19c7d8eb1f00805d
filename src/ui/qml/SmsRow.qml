import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orrila

// One received SMS as a card: sender, time, a copy button, the body and a button per possible
// one-time code. Its context menu copies the sender.
Rectangle {
    id: row

    required property var message
    // The text last copied from this card, if any: it puts the check mark on a code button.
    required property string copied
    // The last copy from this card did not reach the desktop's clipboard.
    required property bool refused
    // Plain text: the message or its sender.
    signal copyRequested(string text)
    // A one-time code, which the clipboard keeps out of its history.
    signal codeCopyRequested(string code)

    objectName: "smsRow." + message.id
    implicitHeight: card.implicitHeight + 28
    radius: 8
    color: Theme.controlBackground
    Accessible.role: Accessible.ListItem
    Accessible.name: row.message.sender + ", " + ViewRules.smsTimeText(row.message.date)

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: contextMenu.popup()
    }

    Menu {
        id: contextMenu

        objectName: "smsMenu." + row.message.id

        MenuItem {
            objectName: "copySender"
            Accessible.onPressAction: if (enabled) clicked()
            text: qsTr("Copy sender")
            Accessible.name: text
            onTriggered: row.copyRequested(row.message.sender)
        }
    }

    ColumnLayout {
        id: card

        anchors.fill: parent
        anchors.margins: 14
        spacing: 10

        RowLayout {
            Layout.fillWidth: true

            TextEdit {
                objectName: "sender"
                Layout.fillWidth: true
                text: ViewRules.phoneText(row.message.sender)
                color: Theme.primary
                font.weight: Font.DemiBold
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Label {
                objectName: "time"
                text: ViewRules.smsTimeText(row.message.date)
                font.pixelSize: Theme.captionSize
                color: Theme.secondary
            }

            ToolButton {
                objectName: "copyMessage"
                function accessiblePressAction() { if (enabled) clicked() }
                display: AbstractButton.IconOnly
                icon.source: "image://symbol/doc.on.doc"
                icon.color: palette.buttonText
                flat: true
                Accessible.name: qsTr("Copy message")
                ToolTip.text: qsTr("Copy message")
                ToolTip.visible: hovered
                ToolTip.delay: 600
                onClicked: row.copyRequested(row.message.body)
            }
        }

        TextEdit {
            objectName: "body"
            Layout.fillWidth: true
            text: ViewRules.phoneText(row.message.body)
            color: Theme.primary
            font: Qt.application.font
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Flow {
            Layout.fillWidth: true
            visible: row.message.codes.length > 0
            spacing: 6

            Repeater {
                model: row.message.codes

                Button {
                    required property string modelData

                    objectName: "code." + modelData
                    function accessiblePressAction() { if (enabled) clicked() }
                    readonly property bool marked: row.copied === modelData
                    text: modelData
                    font.family: ViewRules.monospaceFamily
                    icon.source: "image://symbol/" + (marked ? "checkmark" : "doc.on.doc")
                    icon.color: palette.buttonText
                    Accessible.name: qsTr("Copy code %1").arg(modelData)
                    ToolTip.text: qsTr("Copy this possible verification code")
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    onClicked: row.codeCopyRequested(modelData)
                }
            }
        }

        Label {
            objectName: "copyRefused"
            Layout.fillWidth: true
            visible: row.refused
            text: ViewRules.copyRefused
            wrapMode: Text.Wrap
            color: Theme.warning
        }
    }
}
