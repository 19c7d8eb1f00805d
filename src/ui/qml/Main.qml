import QtQuick
import QtQuick.Controls
import Orrila

ApplicationWindow {
    id: window

    required property BrowserModel browserModel

    objectName: "window"
    title: qsTr("Orrila")
    width: 880
    height: 650
    minimumWidth: content.minimumWidth
    minimumHeight: content.minimumHeight
    visible: true
    color: Theme.windowBackground

    BrowserView {
        id: content
        anchors.fill: parent
        browserModel: window.browserModel
    }
}
