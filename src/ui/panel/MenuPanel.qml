import QtQuick
import TarvikMac.Ui

// The tray icon's panel: frameless where the shell can place it, an
// ordinary window where the platform places windows itself. Hides on
// focus loss and on Escape.
Window {
    id: panel

    property bool placeable: true
    // The program's supervisor; a test may hand in another.
    property ServerManager manager: ServerManager
    // Set once the panel has been active, so a panel that never got the
    // focus is not taken for one that lost it.
    property bool wasActive: false

    objectName: "panel"
    title: "TarvikMac"
    flags: placeable ? (Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint) : Qt.Window
    width: 280
    height: view.implicitHeight
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    color: Look.window
    Component.onCompleted: Look.applyPalette(palette)

    Connections {
        target: Look.palette
        function onPaletteChanged() {
            Look.applyPalette(panel.palette)
        }
    }

    onActiveChanged: {
        if (active)
            wasActive = true
        else if (wasActive && visible)
            panel.hide()
    }
    onVisibleChanged: {
        if (!visible)
            wasActive = false
    }

    Shortcut {
        sequence: "Escape"
        onActivated: panel.hide()
    }

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.color: Look.divider
        border.width: panel.placeable ? 1 : 0
    }

    MenuBarView {
        id: view
        width: panel.width
        isRunning: panel.manager.isRunning
        port: panel.manager.port
        isPairing: panel.manager.isPairing
        pairingCode: panel.manager.pairingCode
        pairingExpiresAtMs: panel.manager.isPairing ? panel.manager.pairingExpiresAt.getTime() : 0
        panelShown: panel.visible
        onToggleServer: {
            // The state at the moment of the click, not the view's copy.
            if (panel.manager.isRunning)
                panel.manager.stopServer()
            else
                panel.manager.startServer()
        }
        onStartPairing: panel.manager.startPairing()
        onStopPairing: panel.manager.stopPairing()
        onOpenWindow: id => {
            panel.hide()
            SceneActions.openWindow(id)
        }
        onQuit: SceneActions.quit()
    }
}
