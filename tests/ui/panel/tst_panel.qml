import QtQuick
import QtTest
import TarvikMac.Ui

// The panel as the program shows it, on the real supervisor.
TestCase {
    id: testCase
    name: "MenuPanel"
    when: windowShown
    visible: true

    Component {
        id: panelComponent
        MenuPanel {
            placeable: false
        }
    }

    SignalSpy {
        id: runningSpy
        target: ServerManager
        signalName: "isRunningChanged"
    }
    SignalSpy {
        id: pairingSpy
        target: ServerManager
        signalName: "isPairingChanged"
    }
    SignalSpy {
        id: windowSpy
        target: SceneActions
        signalName: "windowRequested"
    }
    SignalSpy {
        id: quitSpy
        target: SceneActions
        signalName: "quitRequested"
    }

    function findByName(item, name) {
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findByName(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    function openPanel() {
        const panel = createTemporaryObject(panelComponent, testCase)
        panel.show()
        tryVerify(() => panel.visible)
        waitForRendering(panel.contentItem)
        return panel
    }

    function init() {
        if (ServerManager.isPairing)
            ServerManager.stopPairing()
        if (!ServerManager.isRunning)
            ServerManager.startServer()
        verify(ServerManager.isRunning)
        runningSpy.clear()
        pairingSpy.clear()
        windowSpy.clear()
        quitSpy.clear()
    }

    function test_switchStopsAndStartsOncePerFlip() {
        const panel = openPanel()
        const toggle = findByName(panel.contentItem, "serverSwitch")
        compare(toggle.checked, true)
        mouseClick(toggle)
        verify(!ServerManager.isRunning)
        compare(runningSpy.count, 1)
        compare(toggle.checked, false)
        compare(findByName(panel.contentItem, "serverState").text, "Server off")
        mouseClick(toggle)
        verify(ServerManager.isRunning)
        compare(runningSpy.count, 2)
        compare(toggle.checked, true)
        compare(findByName(panel.contentItem, "serverState").text,
                "Port " + ServerManager.port)
    }

    function test_pairAndStop() {
        const panel = openPanel()
        mouseClick(findByName(panel.contentItem, "pairNewDeviceRow"))
        verify(ServerManager.isPairing)
        compare(pairingSpy.count, 1)
        const block = findByName(panel.contentItem, "pairingBlockLoader").item
        verify(block)
        compare(findByName(block, "countdownText").text, "5:00")
        mouseClick(findByName(block, "stopPairingButton"))
        verify(!ServerManager.isPairing)
        compare(pairingSpy.count, 2)
        verify(findByName(panel.contentItem, "pairNewDeviceRow").visible)
    }

    function test_reopenedPanelShowsTheTimeLeft() {
        const panel = openPanel()
        mouseClick(findByName(panel.contentItem, "pairNewDeviceRow"))
        const loader = findByName(panel.contentItem, "pairingBlockLoader")
        compare(findByName(loader.item, "countdownText").text, "5:00")
        panel.hide()
        tryVerify(() => loader.item === null)
        verify(ServerManager.isPairing)
        wait(1200)
        panel.show()
        tryVerify(() => loader.item !== null)
        // The session's own time, not a fresh 5:00.
        tryCompare(findByName(loader.item, "countdownText"), "text", "4:58", 1500)
        compare(pairingSpy.count, 1)
    }

    function test_rows_data() {
        return [
            { tag: "setup", row: "setupRow", window: "onboarding" },
            { tag: "settings", row: "settingsRow", window: "settings" },
        ]
    }

    function test_rows(data) {
        const panel = openPanel()
        mouseClick(findByName(panel.contentItem, data.row))
        compare(windowSpy.count, 1)
        compare(windowSpy.signalArguments[0][0], data.window)
        // The panel makes way for the window.
        verify(!panel.visible)
    }

    function test_quitRow() {
        const panel = openPanel()
        mouseClick(findByName(panel.contentItem, "quitRow"))
        compare(quitSpy.count, 1)
    }

    function test_escapeHides() {
        const panel = openPanel()
        panel.requestActivate()
        tryVerify(() => panel.active)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !panel.visible)
    }

    function test_layout() {
        const panel = openPanel()
        compare(panel.width, 280)
        const rowTitle = findByName(findByName(panel.contentItem, "setupRow"), "rowTitle")
        const pairTitle = findByName(findByName(panel.contentItem, "pairNewDeviceRow"), "rowTitle")
        // Titles start at the content edge, 12 points in; an icon takes 16
        // points and 8 of spacing before its title.
        compare(rowTitle.mapToItem(panel.contentItem, 0, 0).x, 12)
        compare(pairTitle.mapToItem(panel.contentItem, 0, 0).x, 12 + 16 + 8)
    }
}
