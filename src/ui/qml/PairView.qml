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

    readonly property var phone: browserModel.session.selected
    readonly property bool hasPhone: phone !== undefined && phone !== null
    readonly property bool canConnect: ViewRules.connectEnabled(code, browserModel.session.busy)

    objectName: "pairView"
    spacing: 16

    // Field text and code follow each other; every edit is cleaned before it lands.
    onCodeChanged: if (codeField.text !== code) codeField.text = code

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: pairView.canConnect && !codeField.activeFocus && !trustDialog.visible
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
        text: qsTr("Connect to ") + (pairView.hasPhone ? ViewRules.phoneText(pairView.phone.name) : qsTr("phone"))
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
            placeholderTextColor: Theme.placeholder
            selectedTextColor: Theme.accentText
            font.family: ViewRules.monospaceFamily
            font.pixelSize: Theme.codeFieldSize
            horizontalAlignment: TextInput.AlignHCenter
            inputMethodHints: Qt.ImhDigitsOnly
            focus: true
            Accessible.name: qsTr("Pairing code")
            Component.onCompleted: {
                text = pairView.code;
                forceActiveFocus();
                TextAccessibility.makeEditable(codeField, Accessible.name);
            }
            onTextChanged: {
                const cleaned = ViewRules.cleanCode(text);
                if (cleaned !== pairView.code)
                    pairView.codeEdited(cleaned);
                if (text !== cleaned)
                    text = cleaned;
            }
            // Return in the field pairs with whatever was typed; the model drops it while busy.
            onAccepted: pairView.browserModel.session.pair(pairView.code)
        }

        Button {
            id: connectButton

            objectName: "connectButton"
            function accessiblePressAction() { if (enabled) clicked() }
            text: qsTr("Connect")
            highlighted: true
            enabled: pairView.canConnect
            Accessible.name: text
            onClicked: pairView.browserModel.session.pair(pairView.code)
        }
    }

    // Where the desktop keeps secrets: the phone's token goes to the login keyring, and the next
    // start pairs with it.
    CheckBox {
        objectName: "rememberPairingBox"
        function accessiblePressAction() { if (enabled) toggle() }
        Layout.alignment: Qt.AlignHCenter
        visible: pairView.browserModel.session.memory.available
        text: qsTr("Remember on this computer")
        checked: pairView.browserModel.session.memory.enabled
        Accessible.name: text
        onToggled: pairView.browserModel.session.memory.enabled = checked
    }

    Label {
        objectName: "identityLabel"
        Layout.alignment: Qt.AlignHCenter
        text: qsTr("Identity: ") + (pairView.hasPhone ? ViewRules.identitySuffix(pairView.phone.fingerprint) : "")
        font.family: ViewRules.monospaceFamily
        font.pixelSize: Theme.footerSize
        color: Theme.tertiary
    }

    // Another device claims this phone's id, or did: what the program does about it.
    Label {
        objectName: "claimWarningLabel"
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: 420
        visible: text !== ""
        text: pairView.browserModel.session.claimWarning
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: Theme.warning
        // Read through the announcement below, said when the warning appears.
        Accessible.ignored: true

        Announcement {
            objectName: "claimWarningAnnouncement"
            anchors.fill: parent
            text: parent.text
        }
    }

    // Offered only while the model shows its refusal of a changed identity.
    Button {
        objectName: "trustIdentityButton"
        function accessiblePressAction() { if (enabled) clicked() }
        Layout.alignment: Qt.AlignHCenter
        visible: pairView.browserModel.session.rememberedIdentity !== ""
        text: qsTr("Trust new identity\u2026")
        Accessible.name: text
        onClicked: {
            trustDialog.remembered = pairView.browserModel.session.rememberedIdentity;
            trustDialog.advertised = pairView.hasPhone ? pairView.phone.fingerprint : "";
            trustDialog.open();
        }
    }

    Item {
        Layout.fillHeight: true
    }

    Dialog {
        id: trustDialog

        // The two identities as they were when the dialog opened: what the user compares is
        // exactly what a confirmation trusts.
        property string remembered
        property string advertised

        objectName: "trustIdentityDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
        title: qsTr("Trust the new identity?")
        onAccepted: pairView.browserModel.session.trustNewIdentity(advertised)

        // A refusal that is no longer shown (another phone, a restart) takes its dialog along.
        Connections {
            target: pairView.browserModel.session
            function onRememberedIdentityChanged() {
                if (pairView.browserModel.session.rememberedIdentity === "")
                    trustDialog.close();
            }
        }

        ColumnLayout {
            spacing: 10

            Label {
                Layout.maximumWidth: 380
                text: qsTr("This phone\u2019s identity changed since it was paired. Compare the new identity with the identity your phone shows, and trust it only if they match.")
                wrapMode: Text.Wrap
            }

            Label {
                objectName: "rememberedIdentityLabel"
                text: qsTr("Remembered identity: ") + ViewRules.identityCompared(trustDialog.remembered)
                font.family: ViewRules.monospaceFamily
            }

            Label {
                objectName: "newIdentityLabel"
                text: qsTr("New identity: ") + ViewRules.identityCompared(trustDialog.advertised)
                font.family: ViewRules.monospaceFamily
            }
        }

        footer: DialogButtonBox {
            Button {
                objectName: "cancelTrustButton"
                function accessiblePressAction() { if (enabled) clicked() }
                text: qsTr("Cancel")
                Accessible.name: text
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }

            Button {
                objectName: "confirmTrustButton"
                function accessiblePressAction() { if (enabled) clicked() }
                text: qsTr("Trust New Identity")
                Accessible.name: text
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
    }
}
