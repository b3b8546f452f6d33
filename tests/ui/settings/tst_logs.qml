import QtQuick
import QtTest
import TarvikMac.Ui

TestCase {
    id: testCase
    name: "LogsTab"
    when: windowShown
    visible: true
    width: 500
    height: 400

    Component {
        id: viewComponent
        SettingsView {
            width: 500
            height: 400
            manager: ServerManager
            preferences: Preferences
        }
    }
    Component {
        id: logsComponent
        LogsTab {
            width: 500
            height: 360
        }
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

    function longLog(lines, tag) {
        let text = ""
        for (let i = 0; i < lines; ++i)
            text += "[etserver] " + tag + " line " + i + "\n"
        return text
    }

    function showLogs(view) {
        view.tabBar.currentIndex = 1
        verify(view.logsTab.visible)
        return view.logsTab
    }

    function test_clearEmptiesTheSharedLog() {
        if (!ServerManager.isRunning)
            ServerManager.startServer()
        verify(ServerManager.logs !== "")
        const view = createTemporaryObject(viewComponent, testCase)
        const tab = showLogs(view)
        verify(!findByName(tab, "logsPlaceholder").visible)
        mouseClick(findByName(tab, "clearButton"))
        compare(ServerManager.logs, "")
        verify(findByName(tab, "logsPlaceholder").visible)
        compare(findByName(tab, "logsPlaceholder").text, "No logs yet...")
        compare(findByName(tab, "logsPlaceholder").color, Look.secondaryText)
    }

    // Hidden and shown again while a batch was under way, the tab shows
    // the next change at once, as after a quiet spell.
    function test_shownAgainShowsTheNextChangeAtOnce() {
        const tab = createTemporaryObject(logsComponent, testCase, { logs: "first\n" })
        // A quiet spell: the next change shows at once and begins a batch.
        wait(300)
        tab.logs = "first\nsecond\n"
        compare(tab.logText.text, "first\nsecond\n")
        tab.visible = false
        tab.visible = true
        tab.logs = "first\nsecond\nthird\n"
        compare(tab.logText.text, "first\nsecond\nthird\n")
    }

    function test_copyTakesTheWholeLog() {
        ServerManager.clearLogs()
        ServerManager.stopServer()
        ServerManager.startServer()
        verify(ServerManager.logs !== "")
        const view = createTemporaryObject(viewComponent, testCase)
        const tab = showLogs(view)
        // A selection does not narrow what is copied.
        findByName(tab, "logText").select(0, 5)
        mouseClick(findByName(tab, "copyButton"))
        compare(Clipboard.text(), ServerManager.logs)

        ServerManager.clearLogs()
        Clipboard.setText("something else")
        mouseClick(findByName(tab, "copyButton"))
        compare(Clipboard.text(), "")
    }

    function test_firstDisplayStaysThenFollows() {
        const tab = createTemporaryObject(logsComponent, testCase,
                                          { logs: longLog(200, "old") })
        const flick = tab.flickable
        waitForRendering(tab)
        verify(flick.contentHeight > flick.height)
        compare(flick.contentY, 0)
        wait(300)
        compare(flick.contentY, 0)
        tab.logs = tab.logs + "[etserver] new line\n"
        tryCompare(flick, "contentY", flick.contentHeight - flick.height, 2000)
    }

    // A user who scrolled up to read stays there through a flood; back at
    // the end, the view follows again.
    function test_followsOnlyAtTheEnd() {
        const tab = createTemporaryObject(logsComponent, testCase,
                                          { logs: longLog(200, "old") })
        const flick = tab.flickable
        waitForRendering(tab)
        tab.logs = tab.logs + "[etserver] new line\n"
        tryVerify(() => Math.abs(flick.contentY - (flick.contentHeight - flick.height)) < 1, 2000)
        flick.contentY = 100
        for (let i = 0; i < 8; ++i) {
            tab.logs = tab.logs + longLog(5, "flood " + i)
            wait(200)
        }
        compare(flick.contentY, 100)
        verify(flick.contentHeight - flick.height > 200)
        flick.contentY = flick.contentHeight - flick.height
        tab.logs = tab.logs + "[etserver] after\n"
        tryVerify(() => Math.abs(flick.contentY - (flick.contentHeight - flick.height)) < 1, 2000)
        verify(tab.logText.text.endsWith("after\n"))
    }

    // Clear, Copy and the text are reached by Tab, and Tab leaves the text.
    function test_keyboardReach() {
        const view = createTemporaryObject(viewComponent, testCase)
        const tab = showLogs(view)
        const clear = findByName(tab, "clearButton")
        clear.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Tab)
        verify(findByName(tab, "copyButton").activeFocus)
        keyClick(Qt.Key_Tab)
        verify(tab.logText.activeFocus)
        compare(tab.logText.Accessible.name, "Server log")
        keyClick(Qt.Key_Tab)
        verify(!tab.logText.activeFocus)
    }

    // A change that comes while the tab has no size yet (as when a window
    // lays out its tabs) ends inside the text once it has one: at its end
    // when the log is taller than the area, at the top when it fits.
    function test_scrollBeforeLayout_data() {
        return [
            { tag: "a log that fits", lines: 5 },
            { tag: "a log taller than the area", lines: 200 },
        ]
    }
    function test_scrollBeforeLayout(data) {
        const tab = createTemporaryObject(logsComponent, testCase,
                                          { width: 0, height: 0, logs: "" })
        const flick = tab.flickable
        tab.logs = longLog(data.lines, "early")
        tab.width = 171
        wait(50)
        tab.width = 500
        tab.height = 360
        waitForRendering(tab)
        wait(400) // past any glide
        const end = Math.max(0, flick.contentHeight - flick.height)
        compare(flick.contentY, end)
        verify(flick.contentHeight > 0 && flick.height > 0)
    }

    // Whatever way the log changes, the text area shows exactly the log.
    function test_textFollowsEveryChange() {
        const first = longLog(50, "a")
        const tab = createTemporaryObject(logsComponent, testCase, { logs: first })
        const text = findByName(tab, "logText")
        compare(text.text, first)

        tab.logs = first + "[etserver] appended\n"
        tryCompare(text, "text", tab.logs, 1000)
        // Cut at the front, as the 10,000-character window does.
        tab.logs = tab.logs.substring(123) + "[etserver] after the cut\n"
        tryCompare(text, "text", tab.logs, 1000)
        // Cut so far that none of the old text is kept.
        tab.logs = longLog(10, "b")
        tryCompare(text, "text", tab.logs, 1000)
        tab.logs = ""
        tryVerify(() => findByName(tab, "logsPlaceholder").visible, 1000)
        tab.logs = "[TarvikMac] fresh start\n"
        tryCompare(text, "text", tab.logs, 1000)
        verify(!findByName(tab, "logsPlaceholder").visible)
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    // A flood of changes is shown once at once and once more within 100 ms,
    // not once per change.
    function test_floodIsTakenInBatches() {
        let log = longLog(100, "a")
        const tab = createTemporaryObject(logsComponent, testCase, { logs: log })
        const text = findByName(tab, "logText")
        wait(150)
        const updates = createTemporaryObject(spyComponent, testCase,
                                              { target: tab, signalName: "shownLogsChanged" })
        for (let i = 0; i < 200; ++i) {
            log = (log + "[etserver] flood " + i + "\n").slice(-10000)
            tab.logs = log
        }
        compare(updates.count, 1)
        tryCompare(text, "text", log, 1000)
        compare(updates.count, 2)
    }

    // The tab follows the log only while it shows, and catches up when shown.
    function test_hiddenTabCatchesUp() {
        if (!ServerManager.isRunning)
            ServerManager.startServer()
        const view = createTemporaryObject(viewComponent, testCase)
        const tab = view.logsTab
        const text = findByName(tab, "logText")
        const before = text.text
        verify(!tab.visible)
        ServerManager.pairing.startPairing()
        ServerManager.pairing.stopPairing()
        wait(250)
        compare(text.text, before)
        compare(tab.logs, "")
        showLogs(view)
        compare(text.text, ServerManager.logs)
        ServerManager.pairing.startPairing()
        tryCompare(text, "text", ServerManager.logs, 1000)
        ServerManager.pairing.stopPairing()
        tryCompare(text, "text", ServerManager.logs, 1000)
    }

    function test_textIsSelectableAndMonospaced() {
        const tab = createTemporaryObject(logsComponent, testCase, { logs: "x\n" })
        const text = findByName(tab, "logText")
        verify(text.selectByMouse)
        verify(text.readOnly)
        compare(text.font.pixelSize, 11)
        compare(text.font.family, Look.monospaceFamily)
    }
}
