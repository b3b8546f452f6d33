import QtQuick
import QtTest
import TarvikMac.Ui
import TarvikTest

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
        target: ServerManager.pairing
        signalName: "isPairingChanged"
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
        TestHarness.clearRequests()
        if (ServerManager.pairing.isPairing)
            ServerManager.pairing.stopPairing()
        if (!ServerManager.isRunning)
            ServerManager.startServer()
        verify(ServerManager.isRunning)
        runningSpy.clear()
        pairingSpy.clear()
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
        // It starts once the stopped one has gone.
        tryVerify(() => ServerManager.isRunning)
        compare(runningSpy.count, 2)
        compare(toggle.checked, true)
        compare(findByName(panel.contentItem, "serverState").text,
                "Port " + ServerManager.port)
    }

    function test_pairAndStop() {
        const panel = openPanel()
        mouseClick(findByName(panel.contentItem, "pairNewDeviceRow"))
        verify(ServerManager.pairing.isPairing)
        compare(pairingSpy.count, 1)
        const block = findByName(panel.contentItem, "pairingBlockLoader").item
        verify(block)
        compare(findByName(block, "countdownText").text, "5:00")
        // Laid out with its code before the click lands on it.
        waitForRendering(panel.contentItem)
        mouseClick(findByName(block, "stopPairingButton"))
        verify(!ServerManager.pairing.isPairing)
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
        verify(ServerManager.pairing.isPairing)
        wait(1200)
        panel.show()
        tryVerify(() => loader.item !== null)
        // The session's own time, not a fresh 5:00.
        tryCompare(findByName(loader.item, "countdownText"), "text", "4:58", 1500)
        compare(pairingSpy.count, 1)
    }

    function test_rows_data() {
        return [
            { tag: "setup", row: "setupRow", window: SceneActions.Onboarding },
            { tag: "settings", row: "settingsRow", window: SceneActions.Settings },
        ]
    }

    // What the shell's own object received: the one it listens to.
    function test_rows(data) {
        const panel = openPanel()
        mouseClick(findByName(panel.contentItem, data.row))
        compare(TestHarness.requestedWindows.length, 1)
        compare(TestHarness.requestedWindows[0], data.window)
        // The panel makes way for the window.
        verify(!panel.visible)
    }

    function test_quitRow() {
        const panel = openPanel()
        mouseClick(findByName(panel.contentItem, "quitRow"))
        compare(TestHarness.quitRequests, 1)
    }

    // As a menu: Down reaches the first row, the arrows walk the rows and
    // Return runs the one in focus.
    function test_keyboard() {
        const panel = openPanel()
        panel.requestActivate()
        tryVerify(() => panel.active)
        keyClick(Qt.Key_Down)
        verify(findByName(panel.contentItem, "pairNewDeviceRow").activeFocus)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Down)
        verify(findByName(panel.contentItem, "settingsRow").activeFocus)
        keyClick(Qt.Key_Return)
        compare(TestHarness.requestedWindows.length, 1)
        compare(TestHarness.requestedWindows[0], SceneActions.Settings)
    }

    // Tab reaches the server switch first and Space flips it; the ends do
    // not wrap: Shift+Tab or Up on the switch, Tab or Down on Quit, stay.
    // The keyboard's ring is not the hover's fill.
    function test_tabOrderHasEnds() {
        const panel = openPanel()
        panel.requestActivate()
        tryVerify(() => panel.active)
        const serverSwitch = findByName(panel.contentItem, "serverSwitch")
        const quitRow = findByName(panel.contentItem, "quitRow")
        keyClick(Qt.Key_Tab)
        verify(serverSwitch.activeFocus)
        verify(serverSwitch.visualFocus)
        keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
        verify(serverSwitch.activeFocus)
        keyClick(Qt.Key_Up)
        verify(serverSwitch.activeFocus)
        keyClick(Qt.Key_Space)
        tryVerify(() => !ServerManager.isRunning, 5000)
        compare(serverSwitch.Accessible.name, "Tarvik Server")
        keyClick(Qt.Key_Down)
        const pairRow = findByName(panel.contentItem, "pairNewDeviceRow")
        verify(pairRow.activeFocus)
        verify(findByName(pairRow, "rowFocus").visible)
        verify(!pairRow.isLit)
        for (let i = 0; i < 3; ++i)
            keyClick(Qt.Key_Tab)
        verify(quitRow.activeFocus)
        keyClick(Qt.Key_Tab)
        verify(quitRow.activeFocus)
        keyClick(Qt.Key_Down)
        verify(quitRow.activeFocus)
        compare(TestHarness.quitRequests, 0)
    }

    // The size follows the content whatever the window did: pairing on
    // and off in an open panel.
    function test_sizeFollowsContent() {
        const panel = openPanel()
        const view = findByName(panel.contentItem, "panelView")
        compare(panel.height, Math.ceil(view.implicitHeight))
        const closedHeight = panel.height
        findByName(panel.contentItem, "pairNewDeviceRow").clicked()
        tryVerify(() => findByName(panel.contentItem, "stopPairingButton") !== null)
        // The code, its text and "Stop Pairing" in place of one row.
        tryVerify(() => view.implicitHeight > closedHeight + 60)
        tryCompare(panel, "height", Math.ceil(view.implicitHeight))
        compare(panel.maximumHeight, panel.height)
        compare(panel.minimumHeight, panel.height)
    }

    function test_standaloneStaysOpen() {
        const panel = createTemporaryObject(panelComponent, testCase, { standalone: true })
        panel.show()
        tryVerify(() => panel.visible)
        mouseClick(findByName(panel.contentItem, "settingsRow"))
        compare(TestHarness.requestedWindows[0], SceneActions.Settings)
        verify(panel.visible)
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
