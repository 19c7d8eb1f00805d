import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orrila

// The SMS tab: received messages newest first. Each visit loads the newest page afresh, and
// leaving the tab throws the list away.
ListView {
    id: smsView

    required property BrowserModel browserModel
    // The text last copied from each card, by message id; a card that leaves the list forgets it.
    property var copied: ({})
    // The cards whose last copy the desktop's clipboard did not take, by message id.
    property var refused: ({})

    function copy(id, text) {
        const taken = Shell.copyText(text);
        const next = Object.assign({}, copied);
        next[id] = taken ? text : "";
        copied = next;
        const nextRefused = Object.assign({}, refused);
        nextRefused[id] = !taken;
        refused = nextRefused;
    }

    objectName: "smsView"
    clip: true
    spacing: 12
    topMargin: 20
    bottomMargin: 20
    leftMargin: 20
    rightMargin: 20
    model: browserModel.sms.messages
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {
        policy: ScrollBar.AlwaysOn
    }

    Component.onCompleted: browserModel.sms.refreshSms()
    Component.onDestruction: browserModel.sms.clearSms()

    Connections {
        target: smsView.browserModel.sms

        function onMessagesChanged() {
            const present = new Set(smsView.browserModel.sms.messages.map(message => String(message.id)));
            const kept = {};
            for (const id in smsView.copied)
                if (present.has(id))
                    kept[id] = smsView.copied[id];
            smsView.copied = kept;
            const keptRefused = {};
            for (const id in smsView.refused)
                if (present.has(id))
                    keptRefused[id] = smsView.refused[id];
            smsView.refused = keptRefused;
        }
    }

    // Each header line is followed by at least the note, so it carries the stack's spacing below.
    header: ColumnLayout {
        width: smsView.width - smsView.leftMargin - smsView.rightMargin
        spacing: 0

        TextEdit {
            objectName: "smsError"
            Layout.fillWidth: true
            Layout.bottomMargin: 12
            visible: text !== ""
            text: smsView.browserModel.sms.smsError
            color: Theme.warning
            font: Qt.application.font
            wrapMode: TextEdit.Wrap
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Label {
            objectName: "smsEmpty"
            Layout.fillWidth: true
            Layout.bottomMargin: 12
            visible: smsView.count === 0 && !smsView.browserModel.sms.smsBusy
                     && smsView.browserModel.sms.smsError === ""
            text: qsTr("No received SMS messages.")
            color: Theme.secondary
        }
    }

    delegate: SmsRow {
        required property var modelData

        width: smsView.width - smsView.leftMargin - smsView.rightMargin
        message: modelData
        copied: smsView.copied[String(modelData.id)] ?? ""
        refused: smsView.refused[String(modelData.id)] ?? false
        onCopyRequested: text => smsView.copy(String(modelData.id), text)
    }

    footer: ColumnLayout {
        width: smsView.width - smsView.leftMargin - smsView.rightMargin
        spacing: 12

        Item {
            // Zero high: only brings the stack's spacing after the last card.
            visible: smsView.count > 0
        }

        Button {
            objectName: "smsLoadOlder"
            visible: smsView.browserModel.sms.smsMore
            enabled: !smsView.browserModel.sms.smsBusy
            text: qsTr("Load older")
            Accessible.name: text
            onClicked: smsView.browserModel.sms.loadOlderSms()
        }

        Label {
            objectName: "smsNote"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: qsTr("Some app-bound OTPs may be delayed by Android. SMS only; RCS and chat apps are not included.")
            font.pixelSize: Theme.captionSize
            color: Theme.secondary
        }
    }
}
