import QtQuick
import QtQuick.Layouts
import Orrila

Rectangle {
    Layout.fillWidth: true
    implicitHeight: 1
    color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.16)
}
