import QtQuick
import QtTest
import TarvikMac.Ui
import TarvikTest

TestCase {
    id: testCase
    name: "GeneralTab"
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
        id: tabComponent
        GeneralTab {
            width: 500
            height: 360
            launchAtLogin: false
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

    function init() {
        if (!ServerManager.isRunning)
            ServerManager.startServer()
        verify(ServerManager.isRunning)
    }

    function test_opensOnGeneral() {
        const view = createTemporaryObject(viewComponent, testCase)
        compare(view.tabBar.currentIndex, 0)
        verify(view.generalTab.visible)
        verify(!view.logsTab.visible)
    }

    function test_statusFollowsTheServer() {
        const view = createTemporaryObject(viewComponent, testCase)
        const tab = view.generalTab
        compare(findByName(tab, "statusText").text, "Running")
        compare(findByName(tab, "statusDot").color, Look.green)
        verify(findByName(tab, "uptimeRow").visible)
        const button = findByName(tab, "serverButton")
        compare(button.text, "Stop Server")

        mouseClick(button)
        verify(!ServerManager.isRunning)
        compare(findByName(tab, "statusText").text, "Stopped")
        compare(findByName(tab, "statusDot").color, Look.gray)
        verify(!findByName(tab, "uptimeRow").visible)
        compare(button.text, "Start Server")

        mouseClick(button)
        // It starts once the stopped one has gone.
        tryVerify(() => ServerManager.isRunning)
        compare(findByName(tab, "statusText").text, "Running")
        verify(findByName(tab, "uptimeRow").visible)
        // The uptime counts while the tab is shown.
        tryCompare(findByName(tab, "uptimeValue"), "text", "1s", 3000)
    }

    function test_values_data() {
        return [
            { tag: "3725 s", uptime: 3725, text: "1h 2m 5s" },
            { tag: "42 s", uptime: 42, text: "42s" },
            { tag: "61 s", uptime: 61, text: "1m 1s" },
        ]
    }

    function test_values(data) {
        const tab = createTemporaryObject(tabComponent, testCase, {
            isRunning: true, port: 2022, localIP: "192.0.2.7", uptime: data.uptime,
            autoStartServer: true, startFailure: "", showNotifications: true, saveError: "" })
        compare(findByName(tab, "uptimeValue").text, data.text)
        compare(findByName(tab, "portValue").text, "2022")
        compare(findByName(tab, "localIPValue").text, "192.0.2.7")
        verify(findByName(tab, "localIPValue").selectByMouse)
    }

    function test_startButtonWhenStopped() {
        const tab = createTemporaryObject(tabComponent, testCase, {
            isRunning: false, port: 2022, localIP: "127.0.0.1", uptime: 0,
            autoStartServer: true, startFailure: "", showNotifications: true, saveError: "" })
        const spy = createTemporaryObject(spyComponent, testCase,
                                          { target: tab, signalName: "startServer" })
        const button = findByName(tab, "serverButton")
        compare(button.text, "Start Server")
        mouseClick(button)
        compare(spy.count, 1)
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    function contains(outer, inner) {
        const at = inner.mapToItem(outer, 0, 0)
        return at.x >= 0 && at.y >= 0 && at.x + inner.width <= outer.width + 0.5
            && at.y + inner.height <= outer.height + 0.5
    }

    function test_saveErrorIsShownAsText() {
        const tab = createTemporaryObject(tabComponent, testCase, {
            isRunning: true, port: 2022, localIP: "<b>192.0.2.7</b>", uptime: 5,
            autoStartServer: true, startFailure: "", showNotifications: true, saveError: "" })
        const line = findByName(tab, "saveErrorText")
        verify(!line.visible)
        // A path is the user's own text: shown as it is, whatever it holds.
        const error = "Settings could not be saved to /home/<i>x</i>/"
            + "<br>".repeat(40) + "/TarvikMac.ini: it could not be written."
        tab.saveError = error
        verify(line.visible)
        compare(line.text, error)
        compare(line.textFormat, Text.PlainText)
        compare(findByName(tab, "localIPValue").textFormat, TextEdit.PlainText)
        compare(findByName(tab, "localIPValue").text, "<b>192.0.2.7</b>")
        // The form still fits: the button stays inside the tab.
        waitForRendering(tab)
        verify(line.lineCount <= 3)
        verify(contains(tab, findByName(tab, "serverButton")))
    }

    function test_viewShowsThePreferencesSaveError() {
        const view = createTemporaryObject(viewComponent, testCase)
        compare(findByName(view.generalTab, "saveErrorText").text, Preferences.saveError)
    }

    Component {
        id: brokenViewComponent
        SettingsView {
            width: 500
            height: 400
            manager: TestHarness.brokenManager
            preferences: Preferences
        }
    }

    function test_failedStartIsShownWhereTheUserClicked() {
        const view = createTemporaryObject(brokenViewComponent, testCase)
        const tab = view.generalTab
        const line = findByName(tab, "startFailureText")
        verify(!line.visible)
        mouseClick(findByName(tab, "serverButton"))
        verify(!TestHarness.brokenManager.isRunning)
        verify(line.visible)
        // The start's own failure, naming the path that was tried.
        compare(line.text, TestHarness.brokenManager.startFailureMessage)
        verify(line.text.indexOf("/missing/etserver (given with --etserver)") > 0, line.text)
        compare(line.textFormat, Text.PlainText)
        // Inside the window, under the button.
        const button = findByName(tab, "serverButton")
        waitForRendering(view)
        tryVerify(() => line.mapToItem(view, 0, 0).y > button.mapToItem(view, 0, 0).y)
        verify(line.mapToItem(view, 0, 0).y + line.height <= view.height)
    }

    function test_autoStartSwitchWritesThePreference() {
        const view = createTemporaryObject(viewComponent, testCase)
        const toggle = findByName(view.generalTab, "autoStartSwitch")
        compare(toggle.checked, Preferences.autoStartServer)
        const before = Preferences.autoStartServer
        mouseClick(toggle)
        compare(Preferences.autoStartServer, !before)
        mouseClick(toggle)
        compare(Preferences.autoStartServer, before)
        // It changes nothing else now.
        verify(ServerManager.isRunning)
    }

    // The switch shows the login entry as it is on disk, read again when
    // the tab shows, and writes it as the setup window's box does.
    function test_launchAtLogin() {
        const view = createTemporaryObject(viewComponent, testCase)
        const setting = view.launchAtLoginSetting
        const entry = setting.entryPath
        const folder = entry.substring(0, entry.lastIndexOf("/"))
        verify(entry.endsWith("/autostart/tarvikmac.desktop"), entry)
        verify(TestHarness.removePath(entry))
        view.tabBar.currentIndex = 1
        view.tabBar.currentIndex = 0
        const toggle = findByName(view.generalTab, "launchAtLoginSwitch")
        compare(toggle.Accessible.name, "Launch at login")
        verify(!toggle.checked)

        // Written by someone else meanwhile: shown once the tab shows again.
        verify(TestHarness.writeText(entry, "[Desktop Entry]\nType=Application\nExec=x\n"))
        verify(!toggle.checked)
        view.tabBar.currentIndex = 1
        view.tabBar.currentIndex = 0
        verify(toggle.checked)

        // Off with the mouse: the entry goes, and the preference with it.
        mouseClick(toggle)
        verify(!TestHarness.fileExists(entry))
        verify(!Preferences.launchAtLogin)
        verify(!toggle.checked)

        // On from the keyboard.
        toggle.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Space)
        verify(TestHarness.fileExists(entry))
        verify(Preferences.launchAtLogin)
        verify(toggle.checked)
        compare(findByName(view.generalTab, "launchAtLoginError").visible, false)

        // A folder that cannot be made: it says so and shows the entry's
        // real state, off.
        verify(TestHarness.removePath(entry))
        verify(TestHarness.removePath(folder))
        verify(TestHarness.writeText(folder, "not a folder"))
        view.tabBar.currentIndex = 1
        view.tabBar.currentIndex = 0
        verify(!toggle.checked)
        mouseClick(toggle)
        verify(!toggle.checked)
        const error = findByName(view.generalTab, "launchAtLoginError")
        verify(error.visible)
        compare(error.text, "Could not write " + entry + ", so TarvikMac will not start at login.")
        verify(TestHarness.removePath(folder))
        mouseClick(toggle)
        verify(toggle.checked)
        verify(!error.visible)
        verify(TestHarness.removePath(entry))
    }
}
