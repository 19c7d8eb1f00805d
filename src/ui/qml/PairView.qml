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
    readonly property string phoneName: hasPhone ? ViewRules.phoneText(phone.name) : qsTr("phone")
    // The selected phone went away: the form gives way to what happened and what to do.
    readonly property bool gone: hasPhone && !browserModel.session.reachable
    // A changed identity waits for the user's decision before any code goes to the phone.
    readonly property bool canConnect: ViewRules.connectEnabled(code, browserModel.session.busy)
                                       && !gone && !browserModel.session.identityRefused
    // Why the last pairing did not go through, said beside the field until the code is edited.
    readonly property string pairingError: browserModel.session.pairingError

    objectName: "pairView"
    spacing: 16

    // Field text and code follow each other; every edit is cleaned before it lands.
    onCodeChanged: if (codeField.text !== code) codeField.text = code
    // The form back, the field has the keyboard again.
    onGoneChanged: if (!gone) codeField.forceActiveFocus()

    // A phone back with another identity is refused at once: digits typed for the old one go
    // with it, so nothing reads as if the old pairing went on.
    Connections {
        target: pairView.browserModel.session
        function onIdentityRefusedChanged() {
            if (pairView.browserModel.session.identityRefused)
                pairView.codeEdited("");
        }
    }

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
        text: qsTr("Connect to ") + pairView.phoneName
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

    // While the phone is gone: what happened, what to do, and the doctor one click away.
    ColumnLayout {
        objectName: "phoneGone"
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: 460
        visible: pairView.gone
        spacing: 8

        Label {
            objectName: "phoneGoneLabel"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 460
            text: qsTr("%1 is not reachable.").arg(pairView.phoneName)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.bold: true
            Accessible.ignored: true

            Announcement {
                objectName: "phoneGoneAnnouncement"
                anchors.fill: parent
                text: pairView.gone ? parent.text + " " + goneAdvice.text : ""
            }
        }

        Label {
            id: goneAdvice

            objectName: "phoneGoneAdvice"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 460
            text: qsTr("Open Orrila on your phone and keep it on the same Wi-Fi as this computer. "
                       + "It connects again as soon as the phone is back.")
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: Theme.secondary
        }

        Loader {
            Layout.alignment: Qt.AlignHCenter
            active: pairView.gone
            visible: active

            sourceComponent: DoctorPanel {
                clipboard: pairView.browserModel.clipboard
                phones: pairView.browserModel.session.phones
                byAddress: pairView.browserModel.byAddress
            }
        }
    }

    Label {
        Layout.alignment: Qt.AlignHCenter
        visible: !pairView.gone
        text: qsTr("Enter the six-digit code shown on your phone.")
        color: Theme.secondary
    }

    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        visible: !pairView.gone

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
            // The error a screen reader gives with the field, as it gives a field's label; a
            // refused identity too, which arrives as the field takes the focus.
            Accessible.description: pairView.pairingError !== "" ? pairView.pairingError
                : pairView.browserModel.session.identityRefused
                  ? pairView.browserModel.session.message : ""
            // The field's error state: a frame in the theme's error colour.
            readonly property bool inError: pairView.pairingError !== ""

            Rectangle {
                objectName: "codeFieldErrorFrame"
                anchors.fill: parent
                visible: codeField.inError
                color: "transparent"
                radius: 3
                border.width: 2
                border.color: Theme.error
            }

            Component.onCompleted: {
                text = pairView.code;
                forceActiveFocus();
                TextAccessibility.makeEditable(codeField, Accessible.name);
            }
            onTextChanged: {
                const cleaned = ViewRules.cleanCode(text);
                if (cleaned !== pairView.code) {
                    pairView.codeEdited(cleaned);
                    pairView.browserModel.session.clearPairingError();
                }
                if (text !== cleaned)
                    text = cleaned;
            }
            // Return in the field pairs with whatever was typed; the model drops it while busy.
            // A phone that is gone is not asked.
            enabled: !pairView.gone
            onAccepted: if (!pairView.gone) pairView.browserModel.session.pair(pairView.code)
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

    // Right under the field it concerns: why the pairing did not go through.
    RowLayout {
        objectName: "codeErrorRow"
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: 460
        visible: !pairView.gone && pairView.pairingError !== ""
        spacing: 6

        Label {
            objectName: "codeErrorLabel"
            Layout.maximumWidth: 400
            text: pairView.pairingError
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: Theme.error
            // Read through the announcement below, said when the error appears.
            Accessible.ignored: true

            // A refused identity comes with the view, not from a try of the user's: the footer,
            // which a reader already knows, says it.
            Announcement {
                objectName: "codeErrorAnnouncement"
                anchors.fill: parent
                text: pairView.gone || pairView.browserModel.session.identityRefused
                      ? "" : pairView.pairingError
            }
        }

        FailureDetails {
            objectName: "codeErrorDetails"
            details: pairView.pairingError !== "" ? pairView.browserModel.session.messageDetails : ""
            clipboard: pairView.browserModel.clipboard
        }
    }

    // Where the desktop keeps secrets: the phone's token goes to the login keyring, and the next
    // start pairs with it.
    CheckBox {
        objectName: "rememberPairingBox"
        function accessiblePressAction() { if (enabled) toggle() }
        Layout.alignment: Qt.AlignHCenter
        visible: pairView.browserModel.session.memory.available && !pairView.gone
        text: qsTr("Remember on this computer")
        checked: pairView.browserModel.session.memory.enabled
        Accessible.name: text
        onToggled: pairView.browserModel.session.memory.enabled = checked
    }

    Label {
        objectName: "identityLabel"
        Layout.alignment: Qt.AlignHCenter
        visible: !pairView.gone
        text: qsTr("Identity: ") + (pairView.hasPhone ? ViewRules.identitySuffix(pairView.phone.fingerprint) : "")
        font.family: ViewRules.monospaceFamily
        font.pixelSize: Theme.footerSize
        color: Theme.secondary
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
        visible: pairView.browserModel.session.rememberedIdentity !== "" && !pairView.gone
        text: qsTr("Trust New Identity\u2026")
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
        width: Math.min(520, parent ? parent.width - 40 : 520)
        modal: true
        focus: true
        padding: 20
        // Escape, like Cancel, trusts nothing.
        closePolicy: Popup.CloseOnEscape
        title: qsTr("Trust New Identity?")
        // The safe choice has the focus: Return or Space on opening trusts nothing.
        onOpened: cancelTrustButton.forceActiveFocus()
        onAccepted: {
            const session = pairView.browserModel.session;
            session.trustNewIdentity(advertised);
            // The code typed meanwhile goes to the phone now: no second press.
            if (pairView.canConnect)
                session.pair(pairView.code);
            else
                codeField.forceActiveFocus();
        }

        // A refusal that is no longer shown (another phone, a restart) takes its dialog along.
        Connections {
            target: pairView.browserModel.session
            function onRememberedIdentityChanged() {
                if (pairView.browserModel.session.rememberedIdentity === "")
                    trustDialog.close();
            }
        }

        ColumnLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 14

            Label {
                Layout.fillWidth: true
                text: qsTr("%1 shows another identity than when you paired it. Reinstalling Orrila "
                           + "on the phone does this, but so would another device pretending to be "
                           + "your phone.").arg(pairView.phoneName)
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }

            Label {
                Layout.fillWidth: true
                text: qsTr("Compare the new identity with the one Orrila shows on your phone. Trust "
                           + "it only if they match.")
                wrapMode: Text.Wrap
            }

            // Selectable, so either can be copied; one under the other, for the eye to compare.
            Repeater {
                model: [
                    { name: "rememberedIdentityLabel", caption: qsTr("Remembered identity: "),
                      fingerprint: trustDialog.remembered },
                    { name: "newIdentityLabel", caption: qsTr("New identity: "),
                      fingerprint: trustDialog.advertised }
                ]

                TextEdit {
                    required property var modelData
                    objectName: modelData.name
                    Layout.fillWidth: true
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    font.family: ViewRules.monospaceFamily
                    color: Theme.primary
                    text: modelData.caption + ViewRules.identityCompared(modelData.fingerprint)
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        footer: DialogButtonBox {
            padding: 12

            Button {
                id: cancelTrustButton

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
