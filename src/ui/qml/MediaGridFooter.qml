import QtQuick
import QtQuick.Controls
import Orrila

// The row below the grid: "Load older" while the phone has older media, or the text that no media
// can be listed. The only way further pages are asked for.
Item {
    id: footer

    required property BrowserModel browserModel

    readonly property bool more: browserModel.media.more
    readonly property bool busy: browserModel.session.busy
    readonly property bool empty: browserModel.media.itemCount === 0
    readonly property string state_: more ? "more" : (empty && !busy ? "empty" : "none")

    implicitHeight: state_ === "more" ? loadOlder.implicitHeight + 20
                  : state_ === "empty" ? noMedia.implicitHeight + 80 : 0

    Button {
        id: loadOlder
        objectName: "loadOlder"
        function accessiblePressAction() { if (enabled) clicked() }
        visible: footer.state_ === "more"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        text: footer.busy ? qsTr("Loading\u2026") : qsTr("Load older")
        enabled: !footer.busy
        onClicked: footer.browserModel.media.loadPage()
    }

    Label {
        id: noMedia
        objectName: "noMedia"
        visible: footer.state_ === "empty"
        anchors.fill: parent
        anchors.margins: 40
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: Theme.secondary
        text: qsTr("No accessible photos or videos. Check photo access on your phone.")
    }
}
