import QtQuick
import QtQuick.Layouts
import Orrila

Rectangle {
    Layout.fillWidth: true
    implicitHeight: 1
    color: Theme.separator
}
