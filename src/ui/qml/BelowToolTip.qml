import QtQuick
import QtQuick.Controls

// A tooltip under the item it explains (above it only where the window has no room below), so
// it never covers that item nor the controls above it.
ToolTip {
    id: tip

    readonly property real below: parent ? parent.height + 4 : 0
    // Where the item's bottom is in the window, read when the tip shows.
    property real parentBottom: 0

    onAboutToShow: parentBottom = parent ? parent.mapToItem(null, 0, below).y : 0
    y: parent && parent.Window.window
       && parentBottom + implicitHeight + 4 > parent.Window.window.height
       ? -implicitHeight - 4 : below
}
