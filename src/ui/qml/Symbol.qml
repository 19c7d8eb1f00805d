import QtQuick
import QtQuick.Window
import Orrila

// A symbol image by its symbol name, drawn from the desktop's icon theme in one colour.
Image {
    id: symbol

    property string name
    property real size: 16
    property color color: Theme.primary

    width: size
    height: size
    sourceSize: Qt.size(Math.ceil(size * Screen.devicePixelRatio),
                        Math.ceil(size * Screen.devicePixelRatio))
    source: name ? "image://symbol/" + name + "?" + color.toString().slice(1) : ""
    fillMode: Image.PreserveAspectFit
    smooth: true

    Accessible.role: Accessible.Graphic
    Accessible.name: name
    Accessible.ignored: true
}
