import QtQuick
import Orrila

// A video's play length over the bottom-right corner of its tile.
Rectangle {
    id: badge

    property string text

    implicitWidth: row.implicitWidth + 10
    implicitHeight: row.implicitHeight + 10
    radius: 4
    color: Theme.badgeBackground

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 3

        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "play.fill"
            size: 9
            color: Theme.badgeText
        }
        Text {
            objectName: "duration"
            text: badge.text
            color: Theme.badgeText
            font.pixelSize: 10
            font.weight: Font.Medium
        }
    }
}
