import QtQuick
import QtQuick.Controls

// The small indeterminate progress indicator: runs whenever it is shown.
BusyIndicator {
    implicitWidth: 18
    implicitHeight: 18
    padding: 0
    running: visible
}
