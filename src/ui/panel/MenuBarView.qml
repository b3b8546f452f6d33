import QtQuick
import QtQuick.Layouts
import TarvikMac.Ui

// The tray panel's content: the server's state and switch, pairing, the two
// windows and quit.
Item {
    id: root

    required property bool isRunning
    required property int port
    required property bool isPairing
    required property string pairingCode
    required property int pairingSecondsLeft
    property bool panelShown: true

    readonly property alias header: header
    readonly property alias pairing: pairing

    signal toggleServer()
    signal startPairing()
    signal stopPairing()
    // A SceneActions.Window.
    signal openWindow(int window)
    signal quit()

    implicitWidth: 280
    implicitHeight: column.implicitHeight + 24

    // As a menu: the arrows walk the rows, Return or Space runs the one in
    // focus (MenuRowButton).
    Keys.onDownPressed: firstRow().forceActiveFocus()
    Keys.onUpPressed: quitRow.forceActiveFocus()
    function firstRow(): Item {
        return root.isPairing ? setupRow : pairing.startRow
    }

    ColumnLayout {
        id: column
        x: 12
        y: 12
        width: root.width - 24
        spacing: 0

        HeaderSection {
            id: header
            Layout.fillWidth: true
            isRunning: root.isRunning
            port: root.port
            onToggled: root.toggleServer()
        }
        MenuDivider {}
        PairingSection {
            id: pairing
            Layout.fillWidth: true
            isPairing: root.isPairing
            pairingCode: root.pairingCode
            secondsLeft: root.pairingSecondsLeft
            panelShown: root.panelShown
            onStartPairing: root.startPairing()
            onStopPairing: root.stopPairing()
        }
        MenuDivider {}
        MenuRowButton {
            id: setupRow
            objectName: "setupRow"
            title: PanelTexts.setupAssistant
            onClicked: root.openWindow(SceneActions.Onboarding)
        }
        MenuRowButton {
            objectName: "settingsRow"
            title: PanelTexts.settings
            onClicked: root.openWindow(SceneActions.Settings)
        }
        MenuDivider {}
        MenuRowButton {
            id: quitRow
            objectName: "quitRow"
            title: PanelTexts.quit
            isLast: true
            onClicked: root.quit()
        }
    }
}
