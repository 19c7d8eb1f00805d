import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orrila

// Shown while a phone is selected but not paired: the user types the code the phone shows.
ColumnLayout {
    id: pairView

    required property BrowserModel browserModel
    // The window's code; edits come back through codeEdited, already cleaned.
    property string code
    signal codeEdited(string code)

    readonly property var phone: browserModel.selected
    readonly property bool hasPhone: phone !== undefined && phone !== null
    readonly property bool canConnect: Shell.connectEnabled(code, browserModel.busy)

    objectName: "pairView"
    spacing: 16

    // Field text and code follow each other; every edit is cleaned before it lands.
    onCodeChanged: if (codeField.text !== code) codeField.text = code

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: pairView.canConnect && !codeField.activeFocus
        onActivated: connectButton.clicked()
    }

    Item {
        Layout.fillHeight: true
    }

    Symbol {
        Layout.alignment: Qt.AlignHCenter
        name: "iphone.radiowaves.left.and.right"
        size: 36
        color: Theme.secondary
    }

    Label {
        objectName: "pairTitle"
        Layout.alignment: Qt.AlignHCenter
        text: qsTr("Connect to ") + (pairView.hasPhone ? Shell.phoneText(pairView.phone.name) : qsTr("phone"))
        textFormat: Text.PlainText
        font.pixelSize: Theme.title2Size
    }

    Label {
        objectName: "pairModelLabel"
        Layout.alignment: Qt.AlignHCenter
        visible: pairView.hasPhone && pairView.phone.modelLabelText !== ""
        text: pairView.hasPhone ? pairView.phone.modelLabelText : ""
        textFormat: Text.PlainText
        font.pixelSize: Theme.captionSize
        color: Theme.secondary
    }

    Label {
        Layout.alignment: Qt.AlignHCenter
        text: qsTr("Enter the six-digit code shown on your phone.")
        color: Theme.secondary
    }

    RowLayout {
        Layout.alignment: Qt.AlignHCenter

        TextField {
            id: codeField

            objectName: "codeField"
            Layout.preferredWidth: 130
            placeholderText: "000000"
            font.family: Shell.monospaceFamily
            font.pixelSize: Theme.codeFieldSize
            horizontalAlignment: TextInput.AlignHCenter
            inputMethodHints: Qt.ImhDigitsOnly
            focus: true
            Accessible.name: qsTr("Pairing code")
            Component.onCompleted: {
                text = pairView.code;
                forceActiveFocus();
            }
            onTextChanged: {
                const cleaned = Shell.cleanCode(text);
                if (cleaned !== pairView.code)
                    pairView.codeEdited(cleaned);
                if (text !== cleaned)
                    text = cleaned;
            }
            // Return in the field pairs with whatever was typed; the model drops it while busy.
            onAccepted: pairView.browserModel.pair(pairView.code)
        }

        Button {
            id: connectButton

            objectName: "connectButton"
            text: qsTr("Connect")
            highlighted: true
            enabled: pairView.canConnect
            Accessible.name: text
            onClicked: pairView.browserModel.pair(pairView.code)
        }
    }

    Label {
        objectName: "identityLabel"
        Layout.alignment: Qt.AlignHCenter
        text: qsTr("Identity: ") + (pairView.hasPhone ? Shell.identitySuffix(pairView.phone.fingerprint) : "")
        font.family: Shell.monospaceFamily
        font.pixelSize: Theme.footerSize
        color: Theme.tertiary
    }

    Item {
        Layout.fillHeight: true
    }
}
