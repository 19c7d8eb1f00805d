pragma Singleton
import QtQuick

// Colours and text sizes shared by the views. Colours derive from the window's palette (the
// desktop's, light or dark, or the window's own dark one); Main.qml hands it over, and the system
// palette stands in until then. Every text colour is made to read at 4.5:1 (WCAG 2) against each
// background it is drawn on, whatever the palette: a colour that does not is mixed toward the
// text colour until it does, so a desktop's own accent or a pale tint stays as near as it can.
QtObject {
    id: theme

    property var palette: SystemPalette {
        colorGroup: SystemPalette.Active
    }
    readonly property bool dark: palette.window.hslLightness < 0.5

    readonly property color windowBackground: palette.window
    readonly property color controlBackground: palette.base
    // Where the views put text: the window, and the cards and fields on it.
    readonly property var textBackgrounds: [windowBackground, controlBackground]

    readonly property color primary: palette.windowText
    readonly property color secondary: readable(mix(windowBackground, primary, 0.62), primary,
                                                textBackgrounds, textContrast)
    // Quieter than secondary where the palette leaves room, never below the ratio.
    readonly property color tertiary: readable(mix(windowBackground, primary, 0.42), primary,
                                               textBackgrounds, textContrast)
    readonly property color warning: readable(dark ? "#ff9f0a" : "#c56a00", primary,
                                              textBackgrounds, textContrast)
    readonly property color error: readable(dark ? "#ff7b63" : "#c01c28", primary,
                                            textBackgrounds, textContrast)
    readonly property color link: readable(accent, primary, textBackgrounds, textContrast)
    readonly property color disabled: readable(mix(windowBackground, primary, 0.38), primary,
                                               [windowBackground, controlBackground, palette.button],
                                               textContrast)
    readonly property color placeholder: readable(palette.placeholderText, palette.text,
                                                  [controlBackground], textContrast)
    readonly property color accent: palette.highlight
    // Text on the accent (a selection, a highlighted control): the palette's, or whichever of
    // white and black reads on it.
    readonly property color accentText: readable(palette.highlightedText,
                                               contrast("#ffffff", accent) >= contrast("#000000", accent)
                                               ? "#ffffff" : "#000000", [accent], textContrast)
    // Badges over pictures: white on a shade dark enough over the whitest picture.
    readonly property color badgeBackground: Qt.rgba(0, 0, 0, 0.6)
    readonly property color badgeText: "#ffffff"
    // Not text: 3:1 against the window (focus rings, the selected tile's border).
    readonly property color focus: readable(dark ? Qt.lighter(palette.highlight, 1.4) : palette.highlight,
                                            primary, [windowBackground], 3)
    readonly property color separator: Qt.rgba(primary.r, primary.g, primary.b, 0.16)

    readonly property real textContrast: 4.5

    // Text styles. Sizes are points of the layout, the same logical pixels as every other length
    // in the views, so text keeps its proportion to the 880 by 650 window on any desktop.
    readonly property int title2Size: 17
    readonly property int calloutSize: 12
    readonly property int footerSize: 11
    readonly property int captionSize: 10
    readonly property int codeFieldSize: 24

    // `from` moved `amount` of the way to `to`, opaque.
    function mix(from, to, amount) {
        from = asColor(from);
        to = asColor(to);
        return Qt.rgba(from.r + (to.r - from.r) * amount, from.g + (to.g - from.g) * amount,
                       from.b + (to.b - from.b) * amount, 1);
    }

    // A colour from a colour or its name.
    function asColor(value) {
        return typeof value === "string" ? Qt.lighter(value, 1) : value;
    }

    function channel(value) {
        return value <= 0.04045 ? value / 12.92 : Math.pow((value + 0.055) / 1.055, 2.4);
    }

    // WCAG 2 relative luminance of an opaque colour.
    function luminance(color) {
        color = asColor(color);
        return 0.2126 * channel(color.r) + 0.7152 * channel(color.g) + 0.0722 * channel(color.b);
    }

    function contrast(first, second) {
        const a = luminance(first);
        const b = luminance(second);
        return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
    }

    // `wanted`, or the least mix of it toward `toward` that reads at `ratio` against every one of
    // `backgrounds`; `toward` itself when no mix does.
    function readable(wanted, toward, backgrounds, ratio) {
        for (let step = 0; step <= 20; ++step) {
            const candidate = mix(wanted, toward, step / 20);
            if (backgrounds.every(background => contrast(candidate, background) >= ratio))
                return candidate;
        }
        return toward;
    }
}
