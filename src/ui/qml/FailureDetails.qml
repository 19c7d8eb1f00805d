import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orrila

// The technical text behind a failure the window says in its own words: one click away, to read
// or to copy into a bug report, never in place of the words. Shown only while there is one.
Button {
    id: detailsButton

    // libcurl's or the system's text; empty hides the button.
    required property string details
    // Where Copy puts it: the model's, the one clipboard of the program.
    required property ClipboardTransfer clipboard

    objectName: "failureDetailsButton"
    function accessiblePressAction() { if (enabled) clicked() }
    visible: details !== ""
    flat: true
    text: qsTr("Details\u2026")
    Accessible.name: qsTr("Details")
    Accessible.description: qsTr("Shows the technical text of the failure, for a bug report")
    onClicked: detailsPopup.open()
    // A new failure's text is not shown under an old one's.
    onDetailsChanged: if (details === "") detailsPopup.close()

    Popup {
        id: detailsPopup

        // The text as it was when the popup opened.
        property string shown

        objectName: "failureDetailsPopup"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(480, parent ? parent.width - 40 : 480)
        modal: true
        focus: true
        padding: 16
        onAboutToShow: {
            shown = detailsButton.details;
            copied = 0;
        }

        // The last copy: 1 taken, -1 refused, 0 none yet.
        property int copied: 0

        ColumnLayout {
            anchors.fill: parent
            spacing: 10

            Label {
                Layout.fillWidth: true
                text: qsTr("Technical details")
                font.bold: true
            }

            TextEdit {
                objectName: detailsButton.objectName + ".text"
                Layout.fillWidth: true
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                textFormat: TextEdit.PlainText
                font.family: ViewRules.monospaceFamily
                font.pixelSize: Theme.calloutSize
                color: Theme.primary
                text: detailsPopup.shown
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            // A refused copy is said: the user would paste whatever the clipboard held before.
            Label {
                Layout.fillWidth: true
                visible: detailsPopup.copied === -1
                text: ViewRules.copyRefused
                wrapMode: Text.Wrap
                color: Theme.error
            }

            RowLayout {
                Layout.alignment: Qt.AlignRight

                Button {
                    objectName: "copyFailureDetails"
                    function accessiblePressAction() { if (enabled) clicked() }
                    text: detailsPopup.copied === 1 ? qsTr("Copied") : qsTr("Copy")
                    Accessible.name: text
                    onClicked: detailsPopup.copied
                               = detailsButton.clipboard.copyText(detailsPopup.shown) ? 1 : -1
                }

                Button {
                    objectName: "closeFailureDetails"
                    function accessiblePressAction() { if (enabled) clicked() }
                    text: qsTr("Close")
                    Accessible.name: text
                    onClicked: detailsPopup.close()
                }
            }
        }
    }
}
