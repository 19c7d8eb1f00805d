import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orrila

// The SMS tab: received messages newest first. Each visit loads the newest page afresh, and
// leaving the tab throws the list away. The switch on top starts the watch for codes.
ListView {
    id: smsView

    required property BrowserModel browserModel
    // Every tab's view is given the window's view, which keeps the state that outlives a tab;
    // this one keeps none there.
    required property BrowserView viewState

    objectName: "smsView"
    clip: true
    spacing: 12
    topMargin: 20
    bottomMargin: 20
    leftMargin: 20
    rightMargin: 20
    model: browserModel.sms
    boundsBehavior: Flickable.StopAtBounds
    Accessible.role: Accessible.List
    Accessible.name: qsTr("Messages")
    ScrollBar.vertical: ScrollBar {
        policy: ScrollBar.AlwaysOn
        Accessible.name: qsTr("Messages")
    }

    Component.onCompleted: browserModel.sms.refreshSms()
    Component.onDestruction: browserModel.sms.clearSms()

    // Each header line is followed by at least the note, so it carries the stack's spacing below.
    header: ColumnLayout {
        width: smsView.width - smsView.leftMargin - smsView.rightMargin
        spacing: 0

        Switch {
            objectName: "smsWatch"
            Layout.bottomMargin: 12
            text: qsTr("Watch for codes")
            checked: smsView.browserModel.sms.watching
            Accessible.name: text
            Accessible.description: qsTr("Checks for new SMS every 10 seconds while this window is open and shows a notification for each new code.")
            ToolTip.text: Accessible.description
            ToolTip.visible: hovered
            ToolTip.delay: 600
            onToggled: smsView.browserModel.sms.watching = checked
            function accessiblePressAction() { if (enabled) { toggle(); toggled() } }
            function accessibleToggleAction() { accessiblePressAction() }
        }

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
            // Read through the announcement below, said when the error appears.
            Accessible.ignored: true

            Announcement {
                objectName: "smsErrorAnnouncement"
                anchors.fill: parent
                text: parent.text
            }
        }

        Label {
            objectName: "smsEmpty"
            Layout.fillWidth: true
            Layout.bottomMargin: 12
            visible: smsView.count === 0 && !smsView.browserModel.sms.smsBusy
                     && smsView.browserModel.sms.smsError === ""
            text: qsTr("No received SMS messages.")
            color: Theme.secondary
            Accessible.ignored: !visible
        }
    }

    delegate: SmsRow {
        required property int index

        width: smsView.width - smsView.leftMargin - smsView.rightMargin
        onCopyRequested: text => smsView.browserModel.sms.noteCopy(index, text, smsView.browserModel.clipboard.copyText(text))
        onCodeCopyRequested: code => smsView.browserModel.sms.noteCopy(
                                 index, code, smsView.browserModel.clipboard.copyCode(code))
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
            function accessiblePressAction() { if (enabled) clicked() }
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
