import QtQuick
import TarvikMac.Ui

// The tray icon's panel: frameless where the shell can place it, an
// ordinary window where the platform places windows itself; beside a tray
// it hides on focus loss and on Escape. Without a tray it is a standalone
// window that stays until closed.
Window {
    id: panel

    property bool placeable: true
    property bool standalone: false
    // The program's supervisor; a test may hand in another.
    property ServerManager manager: ServerManager
    // Set once the panel has been active, so a panel that never got the
    // focus is not taken for one that lost it.
    property bool wasActive: false

    objectName: "panel"
    title: PanelTexts.programName
    flags: placeable ? (Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint)
                     : (Qt.Window | Qt.CustomizeWindowHint | Qt.WindowTitleHint | Qt.WindowSystemMenuHint
                        | Qt.WindowMinimizeButtonHint | Qt.WindowCloseButtonHint)
    width: 280
    minimumWidth: 280
    maximumWidth: 280
    color: Look.window
    Component.onCompleted: {
        Look.applyPalette(palette)
        fitContent()
    }

    // The size follows the content, not the window manager's last answer:
    // the size limits move first (the larger one first), so a manager that
    // caps a window at its maximum never holds the panel at its old height.
    function fitContent() {
        const h = Math.ceil(view.implicitHeight)
        if (h > maximumHeight) {
            maximumHeight = h
            minimumHeight = h
        } else {
            minimumHeight = h
            maximumHeight = h
        }
        height = h
    }

    Connections {
        target: Look.palette
        function onPaletteChanged() {
            Look.applyPalette(panel.palette)
        }
    }

    onActiveChanged: {
        if (active)
            wasActive = true
        else if (wasActive && visible && !standalone)
            panel.hide()
    }
    onVisibleChanged: {
        if (!visible)
            wasActive = false
    }

    Shortcut {
        sequence: "Escape"
        enabled: !panel.standalone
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
        objectName: "panelView"
        width: panel.width
        focus: true
        onImplicitHeightChanged: panel.fitContent()
        isRunning: panel.manager.isRunning
        port: panel.manager.port
        isPairing: panel.manager.pairing.isPairing
        pairingCode: panel.manager.pairing.pairingCode
        pairingSecondsLeft: panel.manager.pairing.secondsLeft
        panelShown: panel.visible
        onToggleServer: {
            // The state at the moment of the click, not the view's copy.
            if (panel.manager.isRunning)
                panel.manager.stopServer()
            else
                panel.manager.startServer()
        }
        onStartPairing: panel.manager.pairing.startPairing()
        onStopPairing: panel.manager.pairing.stopPairing()
        onOpenWindow: window => {
            // A menu goes once a choice is made; the standalone window stays.
            if (!panel.standalone)
                panel.hide()
            SceneActions.openWindow(window)
        }
        onQuit: SceneActions.quit()
    }
}
