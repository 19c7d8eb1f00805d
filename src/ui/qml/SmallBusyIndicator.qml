import QtQuick
import QtQuick.Controls

// The small indeterminate progress indicator: twelve spokes, the brightest stepping round in a
// second and a half. Stepping eight times a second, rather than turning at the display's frame
// rate, redraws the window eight times a second, and it stands still while its window is not
// drawn: the searching state shows it for as long as no phone is found.
BusyIndicator {
    id: control

    readonly property bool windowShown: Window.window !== null && Window.window.visible
                                        && Window.visibility !== Window.Minimized
                                        && Window.visibility !== Window.Hidden

    implicitWidth: 18
    implicitHeight: 18
    padding: 0
    running: visible
    // Qt 6.4 gives a busy indicator no role: the stand-in below carries its name instead.
    Accessible.ignored: true

    Item {
        anchors.fill: parent
        Accessible.role: Accessible.Animation
        Accessible.name: control.Accessible.name
    }

    contentItem: Item {
        id: spokes

        property int lit: 0

        // Turning the whole wheel by one spoke is one change to draw, not twelve.
        rotation: lit * 30

        Repeater {
            model: 12

            Rectangle {
                required property int index

                x: (spokes.width - width) / 2
                width: Math.max(1.5, spokes.width / 9)
                height: spokes.height * 0.3
                radius: width / 2
                color: control.palette.windowText
                // The first spoke is opaque; those behind it fade out.
                opacity: 1 - (12 - index) % 12 * 0.07
                transform: Rotation {
                    origin.x: width / 2
                    origin.y: spokes.height / 2
                    angle: index * 30
                }
            }
        }

        // One step, then the next once that step is on screen: a window that is not drawn
        // (minimized, hidden, unmapped) leaves the indicator still, and its next frame turns it
        // on again.
        Timer {
            id: step
            interval: 125
            onTriggered: spokes.lit = (spokes.lit + 1) % 12
        }

        Connections {
            target: control.running && control.windowShown ? control.Window.window : null
            function onFrameSwapped() {
                if (!step.running)
                    step.start();
            }
        }
    }
}
