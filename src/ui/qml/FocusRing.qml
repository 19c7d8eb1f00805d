import QtQuick
import Orrila

// Where the keyboard is, drawn the same on every control: the controls' own hint is a thin line
// that is easy to miss. The ring moves into the focused control, so it scrolls and hides with it.
Rectangle {
    required property Item target

    readonly property bool shown: target !== null && target.visualFocus === true

    parent: shown ? target : null
    visible: shown
    x: -3
    y: -3
    z: 1000
    width: parent ? parent.width + 6 : 0
    height: parent ? parent.height + 6 : 0
    radius: 5
    color: "transparent"
    border.width: 2
    border.color: Theme.focus
}
