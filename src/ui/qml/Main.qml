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

    // The views' colours follow the same palette as the controls.
    Binding {
        target: Theme
        property: "palette"
        value: window.palette
    }

    BrowserView {
        id: content
        anchors.fill: parent
        browserModel: window.browserModel
    }

    FocusRing {
        objectName: "focusRing"
        target: window.activeFocusItem
    }
}
