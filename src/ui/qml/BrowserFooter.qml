import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orrila

// The window's footer: the status line for the view shown (ViewRules.footerText) and the busy
// indicator while any tab's feature or a download works.
RowLayout {
    id: footer

    required property BrowserModel browserModel
    // The chosen tab (ViewRules.BrowserTab).
    required property int tab
    required property bool working
    property bool workedOnce: false
    readonly property bool warns: ViewRules.footerWarns(tab, browserModel.session.paired,
                                                        browserModel.session.message)

    onWorkingChanged: if (working) workedOnce = true

    Label {
        id: footerText

        objectName: "footerText"
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: ViewRules.footerText(footer.tab, footer.browserModel.session.paired,
                                   footer.browserModel.sms.watching,
                                   footer.browserModel.session.message,
                                   footer.browserModel.drag.dragMessage,
                                   footer.browserModel.session.mode)
        color: ViewRules.footerWarns(footer.tab, footer.browserModel.session.paired,
                                     footer.browserModel.session.message) ? Theme.warning
                                                                          : Theme.secondary
        font.pixelSize: Theme.footerSize
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        // Read through the status bar below, whose name changes are announced.
        Accessible.ignored: true

        Item {
            anchors.fill: parent
            Accessible.role: Accessible.StatusBar
            Accessible.name: footerText.text
            Accessible.ignored: footerText.text === ""
        }

        // A status or an error (a changed identity, discovery failing, a failed download) is said
        // when it appears; the tab's own line is read only on request. The error of a pairing
        // the user tried is said beside the code field, once.
        Announcement {
            objectName: "footerAnnouncement"
            anchors.fill: parent
            text: footer.warns && (footer.browserModel.session.pairingError === ""
                                    || footer.browserModel.session.identityRefused)
                  ? footer.browserModel.session.message : ""
        }
    }

    // The technical text behind the message, one click away; a pairing's is beside its field.
    FailureDetails {
        objectName: "footerDetails"
        details: footer.warns && footer.browserModel.session.pairingError === ""
                 ? footer.browserModel.session.messageDetails : ""
        clipboard: footer.browserModel.clipboard
    }

    // Made the first time there is work and kept, hidden (so standing still) between: the window
    // starts without it, and every page or refresh does not build one anew.
    Loader {
        active: footer.workedOnce || footer.working
        visible: footer.working

        sourceComponent: SmallBusyIndicator {
            objectName: "footerProgress"
            Accessible.name: qsTr("Working")
        }
    }
}
