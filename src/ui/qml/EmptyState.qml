import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orrila

// Shown while no phone is selected: the program is looking for one.
ColumnLayout {
    objectName: "emptyState"
    spacing: 14

    Item {
        Layout.fillHeight: true
    }

    Symbol {
        Layout.alignment: Qt.AlignHCenter
        name: "photo.on.rectangle.angled"
        size: 40
        color: Theme.secondary
    }

    Label {
        Layout.alignment: Qt.AlignHCenter
        text: qsTr("Your phone’s photos, nearby")
        font.pixelSize: Theme.title2Size
    }

    Label {
        Layout.alignment: Qt.AlignHCenter
        horizontalAlignment: Text.AlignHCenter
        text: qsTr("Open Orrila on Android and start sharing.\nUse the same Wi-Fi, with Local Network access allowed on this Mac.")
        color: Theme.secondary
    }

    SmallBusyIndicator {
        objectName: "searchingProgress"
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 6
        Accessible.name: qsTr("Looking for phones")
    }

    Item {
        Layout.fillHeight: true
    }
}
