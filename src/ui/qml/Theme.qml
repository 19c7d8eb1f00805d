pragma Singleton
import QtQuick

// Colours and text sizes shared by the views. Colours derive from the window's palette (the
// desktop's, light or dark); Main.qml hands it over, and the system palette stands in until then.
QtObject {
    property var palette: SystemPalette {
        colorGroup: SystemPalette.Active
    }
    readonly property bool dark: palette.window.hslLightness < 0.5

    readonly property color primary: palette.windowText
    readonly property color secondary: Qt.rgba(primary.r, primary.g, primary.b, 0.62)
    readonly property color tertiary: Qt.rgba(primary.r, primary.g, primary.b, 0.42)
    readonly property color warning: dark ? "#ff9f0a" : "#c56a00"
    // What went wrong with a control: its error text and the frame of a field in error.
    readonly property color error: dark ? "#ff7b72" : "#c01c28"
    readonly property color windowBackground: palette.window
    readonly property color controlBackground: palette.base
    readonly property color accent: palette.highlight
    readonly property color focus: dark ? Qt.lighter(palette.highlight, 1.4) : palette.highlight
    readonly property color separator: Qt.rgba(primary.r, primary.g, primary.b, 0.16)

    // Text styles. Sizes are points of the layout, the same logical pixels as every other length
    // in the views, so text keeps its proportion to the 880 by 650 window on any desktop.
    readonly property int title2Size: 17
    readonly property int calloutSize: 12
    readonly property int footerSize: 11
    readonly property int captionSize: 10
    readonly property int codeFieldSize: 24
}
