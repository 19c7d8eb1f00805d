pragma Singleton
import QtQuick

// Colours and text sizes shared by the views. Colours derive from the desktop's palette, so the
// window follows its light or dark appearance.
QtObject {
    readonly property SystemPalette palette: SystemPalette {
        colorGroup: SystemPalette.Active
    }
    readonly property bool dark: palette.window.hslLightness < 0.5

    readonly property color primary: palette.windowText
    readonly property color secondary: Qt.rgba(primary.r, primary.g, primary.b, 0.62)
    readonly property color tertiary: Qt.rgba(primary.r, primary.g, primary.b, 0.42)
    readonly property color warning: dark ? "#ff9f0a" : "#c56a00"
    readonly property color windowBackground: palette.window
    readonly property color controlBackground: palette.base

    // Text styles, in points.
    readonly property real title2Size: 17
    readonly property real calloutSize: 12
    readonly property real captionSize: 10
    readonly property real footerSize: 11
    readonly property real codeFieldSize: 24
}
