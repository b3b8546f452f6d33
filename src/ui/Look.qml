pragma Singleton
import QtQuick
import TarvikMac.Ui

// The colours and fonts the panel and the settings window share, taken from
// the system palette so dark desktops get dark windows.
QtObject {
    readonly property SystemPalette palette: SystemPalette {
        colorGroup: SystemPalette.Active
    }
    readonly property bool isDark: palette.window.hslLightness < 0.5

    readonly property color window: palette.window
    readonly property color text: palette.windowText
    readonly property color secondaryText: Qt.rgba(text.r, text.g, text.b, 0.6)
    readonly property color controlBackground: palette.base
    readonly property color textBackground: palette.base
    readonly property color accent: palette.highlight
    readonly property color hoverFill: Qt.rgba(text.r, text.g, text.b, 0.1)
    readonly property color divider: Qt.rgba(text.r, text.g, text.b, 0.15)
    // A switch's track when off: plain to see on light and on dark windows.
    readonly property color switchOffTrack: Qt.rgba(text.r, text.g, text.b, 0.25)
    readonly property color switchOffEdge: Qt.rgba(text.r, text.g, text.b, 0.4)

    // Texts in a colour, each at least 4.5:1 on the window and on a group
    // box (WCAG AA), in light and dark schemes alike.
    readonly property color link: Contrast.readable(accent, window, controlBackground)
    readonly property color warningText: Contrast.readable(orange, window, controlBackground)
    readonly property color errorText: Contrast.readable(red, window, controlBackground)
    // The keyboard's ring: plain on the window and apart from the hover fill.
    readonly property color focusRing: Contrast.readable(accent, window, controlBackground)

    readonly property color green: isDark ? "#30d158" : "#34c759"
    readonly property color red: isDark ? "#ff453a" : "#ff3b30"
    readonly property color gray: "#8e8e93"
    readonly property color orange: isDark ? "#ff9f0a" : "#ff9500"

    readonly property string monospaceFamily: "monospace"

    // The controls take their colours from their window's palette, which
    // starts from the platform theme's and not the application's (where a
    // dark scheme was set): each window copies the application's roles.
    function applyPalette(target) {
        const roles = ["window", "windowText", "base", "alternateBase", "text", "button",
                       "buttonText", "light", "midlight", "mid", "dark", "shadow", "highlight",
                       "highlightedText", "placeholderText"]
        for (const role of roles) {
            if (palette[role] !== undefined)
                target[role] = palette[role]
        }
    }

    // image://symbol/<name>, drawn in `tint` when one is given.
    function symbolSource(symbol: string, tint: color): string {
        return "image://symbol/" + symbol + "?color=" + tint.toString().substring(1);
    }
}
