import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orrila

// Where the phone is not found by itself (a network that drops multicast): its address typed
// in, asked once by unicast (PhoneByAddress), and what came of it.
ColumnLayout {
    id: addressConnect
    objectName: "addressConnect"
    spacing: 6

    required property PhoneByAddress byAddress

    Label {
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: 520
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: Theme.secondary
        text: qsTr("Or connect by the address your phone shows under Sharing.")
    }

    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 6

        TextField {
            id: addressField
            objectName: "addressField"
            Layout.preferredWidth: 240
            placeholderText: qsTr("192.168.1.20 or phone.local")
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhUrlCharactersOnly
            enabled: !addressConnect.byAddress.asking
            Accessible.name: qsTr("Phone address")
            onAccepted: addressConnect.byAddress.connectTo(text)
        }

        Button {
            objectName: "addressConnectButton"
            function accessiblePressAction() { if (enabled) clicked() }
            text: qsTr("Connect")
            enabled: !addressConnect.byAddress.asking && addressField.text.trim() !== ""
            onClicked: addressConnect.byAddress.connectTo(addressField.text)
        }
    }

    Label {
        objectName: "addressStatus"
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: 520
        visible: text !== ""
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        color: Theme.secondary
        text: addressConnect.byAddress.status
        // Read through the announcement below, said as each outcome appears.
        Accessible.ignored: true

        Announcement {
            objectName: "addressAnnouncement"
            anchors.fill: parent
            text: parent.text
        }
    }
}
