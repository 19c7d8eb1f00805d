import QtQuick
import Orrila

// A determinate ring: the share of an original already received, on a dark disc so it reads over
// any picture. Painted again only when the share changes (a few times a second at most).
Item {
    id: ring

    property real fraction: 0

    implicitWidth: 36
    implicitHeight: 36

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Qt.rgba(0, 0, 0, 0.5)
    }

    Canvas {
        id: canvas
        anchors.fill: parent
        anchors.margins: 5
        renderStrategy: Canvas.Cooperative
        onPaint: {
            const context = getContext("2d")
            context.reset()
            const radius = Math.min(width, height) / 2 - 2
            context.lineWidth = 3
            context.strokeStyle = Qt.rgba(1, 1, 1, 0.3)
            context.beginPath()
            context.arc(width / 2, height / 2, radius, 0, 2 * Math.PI)
            context.stroke()
            context.strokeStyle = "white"
            context.beginPath()
            context.arc(width / 2, height / 2, radius, -Math.PI / 2,
                        -Math.PI / 2 + 2 * Math.PI * Math.max(0, Math.min(1, ring.fraction)))
            context.stroke()
        }
    }

    onFractionChanged: canvas.requestPaint()
}
