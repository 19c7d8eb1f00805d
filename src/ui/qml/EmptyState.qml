import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orrila

// Shown while no phone is selected: the program is looking for one.
ColumnLayout {
    objectName: "emptyState"
    spacing: 14

    required property BrowserModel browserModel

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
        Layout.maximumWidth: parent.width - 48
        objectName: "sharingAdvice"
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: ViewRules.sharingAdvice
        color: Theme.secondary
    }

    SmallBusyIndicator {
        objectName: "searchingProgress"
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 6
        Accessible.name: qsTr("Looking for phones")
    }

    DoctorPanel {
        Layout.alignment: Qt.AlignHCenter
        phones: browserModel.session.phones
        attention: browserModel.session.message !== ""
    }

    Item {
        Layout.fillHeight: true
    }
}
