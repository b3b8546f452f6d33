import QtQuick
import TarvikMac.Ui

// The setup window: 600 × 500, fixed, centred by the shell. Its page starts
// over each time it is opened.
Window {
    id: window

    objectName: "onboarding"
    title: OnboardingTexts.windowTitle
    // Fixed in size, so no maximise button.
    flags: Qt.Window | Qt.CustomizeWindowHint | Qt.WindowTitleHint | Qt.WindowSystemMenuHint
           | Qt.WindowMinimizeButtonHint
           | Qt.WindowCloseButtonHint
    width: 600
    height: 500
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

    // Closed by the user: leave the page at once, as a hidden window does.
    onClosing: {
        view.isShown = false
        view.leave()
    }
    onVisibleChanged: {
        view.isShown = visible
        if (visible)
            view.restart()
        else
            view.leave()
    }

    OnboardingView {
        id: view
        objectName: "onboardingView"
        anchors.fill: parent
        manager: ServerManager
        preferences: Preferences
        onCloseRequested: window.close()
    }
}
