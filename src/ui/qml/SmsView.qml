import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orrila

// The SMS tab: received messages newest first. Each visit loads the newest page afresh, and
// leaving the tab throws the list away. The switch on top starts the watch for codes.
// One stack, built whole: Tab follows the items' order, top to bottom (a list view's delegates
// come after its footer and exist only near the screen), and the view scrolls to what Tab
// reaches.
Flickable {
    id: smsView

    required property BrowserModel browserModel
    // Every tab's view is given the window's view, which keeps the state that outlives a tab;
    // this one keeps none there.
    required property BrowserView viewState
    readonly property int count: cards.count
    readonly property Item focusedItem: Window.activeFocusItem

    // Brings `item` into view when it is in the stack, its top first when it is higher than
    // the view.
    function reveal(item) {
        let inside = item
        while (inside !== null && inside !== stack)
            inside = inside.parent
        if (inside === null)
            return
        const margin = 20
        const top = item.mapToItem(contentItem, 0, 0).y
        const bottom = top + item.height
        const last = Math.max(0, contentHeight - height)
        if (top - margin < contentY)
            contentY = Math.max(0, top - margin)
        else if (bottom + margin > contentY + height)
            contentY = Math.min(last, Math.max(0, Math.min(top - margin, bottom + margin - height)))
    }

    objectName: "smsView"
    clip: true
    contentWidth: width
    contentHeight: stack.implicitHeight + 40
    boundsBehavior: Flickable.StopAtBounds
    Accessible.role: Accessible.List
    Accessible.name: qsTr("Messages")
    ScrollBar.vertical: ScrollBar {
        policy: ScrollBar.AlwaysOn
        Accessible.name: qsTr("Messages")
    }

    Component.onCompleted: browserModel.sms.refreshSms()
    Component.onDestruction: browserModel.sms.clearSms()
    onFocusedItemChanged: reveal(focusedItem)

    // The body's font, for a measure a reader's eye can follow across a wide window.
    FontMetrics {
        id: bodyMetrics
        font: Qt.application.font
    }

    ColumnLayout {
        id: stack

        // About 70 characters a line in a card (its padding is 14 a side; a character counted
        // as wide as a "0", as style sheets count it), centred in a wide window; the whole width
        // in a narrow one.
        readonly property real readableWidth: Math.ceil(bodyMetrics.advanceWidth("0") * 70) + 28

        x: Math.max(20, Math.round((smsView.width - width) / 2))
        y: 20
        width: Math.min(smsView.width - 40, readableWidth)
        spacing: 12

        Switch {
            id: watchSwitch

            objectName: "smsWatch"
            text: qsTr("Watch for codes")
            checked: smsView.browserModel.sms.watching
            Accessible.name: text
            Accessible.description: qsTr("Checks for new SMS every 10 seconds while this window is open and shows a notification for each new code.")
            onToggled: smsView.browserModel.sms.watching = checked
            function accessiblePressAction() { if (enabled) { toggle(); toggled() } }
            function accessibleToggleAction() { accessiblePressAction() }

            BelowToolTip {
                text: watchSwitch.Accessible.description
                visible: parent.hovered
                delay: 600
            }
        }

        TextEdit {
            objectName: "smsError"
            Layout.fillWidth: true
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

        FailureDetails {
            objectName: "smsErrorDetails"
            details: smsView.browserModel.sms.smsErrorDetails
            clipboard: smsView.browserModel.clipboard
        }

        Label {
            objectName: "smsEmpty"
            Layout.fillWidth: true
            visible: smsView.count === 0 && !smsView.browserModel.sms.smsBusy
                     && smsView.browserModel.sms.smsError === ""
            text: qsTr("No received SMS messages.")
            color: Theme.secondary
            Accessible.ignored: !visible
        }

        Repeater {
            id: cards

            model: smsView.browserModel.sms

            SmsRow {
                required property int index

                Layout.fillWidth: true
                liveCode: smsView.browserModel.clipboard.liveCode
                onCopyRequested: text => smsView.browserModel.sms.noteCopy(index, text, smsView.browserModel.clipboard.copyText(text))
                onCodeCopyRequested: code => {
                    const shown = codeLive && copied === code
                    smsView.browserModel.sms.noteCopy(index, code, smsView.browserModel.clipboard.copyCode(code))
                    if (shown && codeLive)
                        confirmAgain()
                }
            }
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
