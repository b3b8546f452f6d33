import QtQuick
import TarvikMac.Ui

// The settings window: 500 × 400, fixed, centred by the shell. Its content
// is made afresh each time it opens, on the General tab.
Window {
    id: window

    objectName: "settings"
    title: SettingsTexts.windowTitle
    // Fixed in size, so no maximise button.
    flags: Qt.Window | Qt.CustomizeWindowHint | Qt.WindowTitleHint | Qt.WindowSystemMenuHint
           | Qt.WindowMinimizeButtonHint
           | Qt.WindowCloseButtonHint
    width: 500
    height: 400
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    color: Look.window
    Component.onCompleted: Look.applyPalette(palette)

    Connections {
        target: Look.palette
        function onPaletteChanged() {
            Look.applyPalette(window.palette)
        }
    }

    Loader {
        anchors.fill: parent
        active: window.visible
        sourceComponent: SettingsView {
            manager: ServerManager
            preferences: Preferences
        }
    }
}
