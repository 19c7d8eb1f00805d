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

    // The desktop's own keys: quitting ends the program, and so does closing its one window.
    Shortcut {
        objectName: "quitShortcut"
        sequences: [StandardKey.Quit]
        context: Qt.ApplicationShortcut
        onActivated: Qt.quit()
    }
    Shortcut {
        objectName: "closeShortcut"
        sequences: [StandardKey.Close]
        onActivated: window.close()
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
