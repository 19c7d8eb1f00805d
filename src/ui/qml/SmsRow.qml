import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orrila

// One received SMS as a card: sender, time, a copy button, the body and a button per possible
// one-time code. Its context menu copies the sender. Tab stops on the card itself, which is read
// as it is seen, then on its buttons.
Rectangle {
    id: row

    required property var message
    // The text last copied from this card, if any: it puts the check mark on a code button.
    required property string copied
    // The last copy from this card did not reach the desktop's clipboard.
    required property bool refused
    // The code on the clipboard until its lifetime ends, from whichever card or note it came.
    property string liveCode
    // The code copied from this card is still on its way off the clipboard.
    readonly property bool codeLive: copied !== "" && copied === liveCode
                                     && message.codes.indexOf(copied) >= 0
    // Only the keyboard focuses a card (a click lands on its text or buttons): the window's
    // focus ring reads this as it does a control's.
    readonly property bool visualFocus: activeFocus
    // Plain text: the message or its sender.
    signal copyRequested(string text)
    // A one-time code, which the clipboard keeps out of its history.
    signal codeCopyRequested(string code)

    // Says the words again for a code copied once more, whose words were shown already.
    function confirmAgain() {
        codeCopied.again = true
        codeCopied.again = false
    }

    objectName: "smsRow." + message.id
    implicitHeight: card.implicitHeight + 28
    radius: 8
    color: Theme.controlBackground
    activeFocusOnTab: true
    Accessible.role: Accessible.ListItem
    Accessible.name: [ViewRules.phoneText(row.message.sender),
                      ViewRules.smsTimeText(row.message.date),
                      ViewRules.phoneText(row.message.body)].join(", ")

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
                onClicked: row.copyRequested(row.message.body)

                BelowToolTip {
                    text: qsTr("Copy message")
                    visible: parent.hovered
                    delay: 600
                }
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
                    onClicked: row.codeCopyRequested(modelData)

                    BelowToolTip {
                        text: qsTr("Copy this possible verification code")
                        visible: parent.hovered
                        delay: 600
                    }
                }
            }
        }

        Label {
            id: codeCopied

            // Hides the words for a moment, so that they appear again.
            property bool again: false

            objectName: "codeCopied"
            Layout.fillWidth: true
            visible: row.codeLive && !again
            text: ViewRules.codeCopied
            wrapMode: Text.Wrap
            font.pixelSize: Theme.captionSize
            color: Theme.secondary
            // Exposed as the notification below, which a screen reader speaks as it appears
            // (a label keeps its own role).
            Accessible.ignored: true

            Item {
                anchors.fill: parent
                Accessible.role: Accessible.Notification
                Accessible.name: codeCopied.text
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
