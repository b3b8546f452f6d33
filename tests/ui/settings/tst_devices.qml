import QtQuick
import QtTest
import TarvikMac.Ui

TestCase {
    id: testCase
    name: "DevicesTab"
    when: windowShown
    visible: true
    width: 500
    height: 400

    readonly property var fixture: [
        { fingerprint: "SHA256:aaaa", shortFingerprint: "SHA256:aaaa", name: "Work iPhone",
          displayName: "Work iPhone", pairedOn: "2026-03-07", isRecorded: true,
          isAuthorized: true,
          removeQuestion: "Remove Work iPhone? It will no longer be able to connect." },
        { fingerprint: "SHA256:bbbb", shortFingerprint: "SHA256:bbbb",
          name: "The iPhone of somebody with a very long name indeed, longer than any row",
          displayName: "The iPhone of somebody with a very long name indeed, longer than any row",
          pairedOn: "2026-04-01", isRecorded: true, isAuthorized: false,
          removeQuestion: "Remove it?" },
        { fingerprint: "SHA256:cccc", shortFingerprint: "SHA256:cccc", name: "",
          displayName: "added by TarvikMac", pairedOn: "2025-11-02", isRecorded: false,
          isAuthorized: true, removeQuestion: "Remove the key?" }
    ]

    Component {
        id: tabComponent
        DevicesTab {
            width: 500
            height: 360
        }
    }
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
        id: spyComponent
        SignalSpy {}
    }
    Component {
        id: modelComponent
        ListModel {}
    }

    // A model with the roles of the program's DeviceListModel.
    function modelOf(rows) {
        const model = createTemporaryObject(modelComponent, testCase)
        for (const row of rows)
            model.append(Object.assign({ keyType: "ssh-ed25519" }, row))
        return model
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

    function rowAt(tab, index) {
        tab.list.currentIndex = index
        // Qt 6.8 places the rows at the next polish, not at once.
        waitForItemPolished(tab.list)
        return tab.list.currentItem
    }

    function makeTab() {
        const tab = createTemporaryObject(tabComponent, testCase,
                                          { devices: modelOf(fixture), problem: "" })
        tryCompare(tab.list, "count", 3)
        return tab
    }

    function test_rowsShowWhatIsKnown() {
        const tab = makeTab()
        const work = rowAt(tab, 0)
        compare(findByName(work, "deviceName").text, "Work iPhone")
        compare(findByName(work, "deviceDetails").text, "SHA256:aaaa")
        compare(findByName(work, "deviceAccess").text, "Can connect \u00b7 Paired 2026-03-07")

        const longRow = rowAt(tab, 1)
        verify(findByName(longRow, "deviceName").truncated, "a long name is elided")
        compare(findByName(longRow, "deviceAccess").text,
                "Key not in authorized_keys \u00b7 Paired 2026-04-01")

        const unknown = rowAt(tab, 2)
        compare(findByName(unknown, "deviceName").text, "added by TarvikMac")
        verify(findByName(unknown, "deviceName").font.italic)
        compare(findByName(unknown, "deviceAccess").text, "Can connect \u00b7 Added 2025-11-02")
        verify(!findByName(tab, "noDevices").visible)
    }

    // A name the phone chose shows as text, whole on two lines of its row
    // and the removal question says it as it is.
    // The longest name kept (64 characters, as a phone sends them) shows
    // whole in its row.
    function test_longestNameShowsWhole() {
        const name = "Work iPhone of the night shift in the north wing, second floor 1"
        compare(name.length, 64)
        const tab = createTemporaryObject(tabComponent, testCase, { problem: "", devices: modelOf([
            { fingerprint: "SHA256:eeee", shortFingerprint: "SHA256:eeee", name: name,
              displayName: name, pairedOn: "2026-05-01", isRecorded: true, isAuthorized: true,
              removeQuestion: "" }]) })
        tryCompare(tab.list, "count", 1)
        const row = rowAt(tab, 0)
        const label = findByName(row, "deviceName")
        waitForRendering(tab)
        verify(!label.truncated)
        verify(label.mapToItem(row, 0, label.height).y <= row.height)
        compare(findByName(row, "removeButton").Accessible.name, "Remove " + name)
        compare(findByName(row, "renameButton").Accessible.name, "Rename " + name)
    }

    function test_hostileNameStaysText() {
        const name = "<img src=\"http://127.0.0.1:9/i.png\"><b>Evil</b>" + "<br>".repeat(14)
        const question = "Remove " + name + "? It will no longer be able to connect."
        // A hand-edited comment line's date: no image is fetched for it.
        const date = "<img src=\"http://127.0.0.1:9/d.png\">" + "<br>".repeat(3)
        const tab = createTemporaryObject(tabComponent, testCase, { problem: "", devices: modelOf([
            { fingerprint: "SHA256:dddd", shortFingerprint: "SHA256:<b>dd</b>", name: name,
              displayName: name, pairedOn: date, isRecorded: true, isAuthorized: true,
              removeQuestion: question }]) })
        tryCompare(tab.list, "count", 1)
        const row = rowAt(tab, 0)
        const label = findByName(row, "deviceName")
        compare(label.textFormat, Text.PlainText)
        compare(label.text, name)
        waitForRendering(tab)
        verify(label.lineCount <= 2)
        for (const other of ["deviceDetails", "deviceAccess"]) {
            const shown = findByName(row, other)
            compare(shown.textFormat, Text.PlainText)
            compare(shown.lineCount, 1)
        }
        compare(findByName(row, "deviceAccess").text, "Can connect \u00b7 Paired " + date)
        compare(findByName(row, "deviceDetails").text, "SHA256:<b>dd</b>")
        verify(label.mapToItem(row, 0, label.height).y <= row.height)
        verify(label.mapToItem(row, label.width, 0).x <= row.width)
        mouseClick(findByName(row, "removeButton"))
        tryCompare(tab.confirmation, "opened", true)
        const asked = findByName(tab.confirmation.contentItem, "removeQuestion")
        compare(asked.textFormat, Text.PlainText)
        compare(asked.text, question)
        mouseClick(findByName(tab.confirmation.footer, "cancelRemove"))
        tryCompare(tab.confirmation, "visible", false)
    }

    function test_removeAsksOnce() {
        const tab = makeTab()
        const spy = createTemporaryObject(spyComponent, testCase,
                                          { target: tab, signalName: "removeRequested" })
        mouseClick(findByName(rowAt(tab, 0), "removeButton"))
        tryCompare(tab.confirmation, "opened", true)
        compare(findByName(tab.confirmation.contentItem, "removeQuestion").text,
                "Remove Work iPhone? It will no longer be able to connect.")
        compare(spy.count, 0)
        mouseClick(findByName(tab.confirmation.footer, "confirmRemove"))
        compare(spy.count, 1)
        compare(spy.signalArguments[0][0], "SHA256:aaaa")
        tryCompare(tab.confirmation, "visible", false)

        // Cancel removes nothing.
        mouseClick(findByName(rowAt(tab, 2), "removeButton"))
        tryCompare(tab.confirmation, "opened", true)
        mouseClick(findByName(tab.confirmation.footer, "cancelRemove"))
        tryCompare(tab.confirmation, "visible", false)
        compare(spy.count, 1)
    }

    // By keys alone: Tab reaches Rename and Remove, Space asks, Return
    // removes; Escape cancels.
    function test_removeByKeys() {
        const tab = makeTab()
        const spy = createTemporaryObject(spyComponent, testCase,
                                          { target: tab, signalName: "removeRequested" })
        const row = rowAt(tab, 0)
        const rename = findByName(row, "renameButton")
        const remove = findByName(row, "removeButton")
        rename.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Tab)
        verify(remove.activeFocus)
        compare(remove.Accessible.name, "Remove Work iPhone")
        compare(rename.Accessible.name, "Rename Work iPhone")
        keyClick(Qt.Key_Space)
        tryCompare(tab.confirmation, "opened", true)
        keyClick(Qt.Key_Escape)
        tryCompare(tab.confirmation, "visible", false)
        compare(spy.count, 0)
        remove.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Space)
        tryCompare(tab.confirmation, "opened", true)
        keyClick(Qt.Key_Return)
        compare(spy.count, 1)
        compare(spy.signalArguments[0][0], "SHA256:aaaa")
        tryCompare(tab.confirmation, "visible", false)
    }

    function test_rename_data() {
        return [
            { tag: "Return keeps the name", key: Qt.Key_Return, typed: "Old phone",
              renamed: ["SHA256:aaaa", "Old phone"] },
            { tag: "Escape keeps the old one", key: Qt.Key_Escape, typed: "Old phone",
              renamed: null },
            { tag: "an empty name is no name", key: Qt.Key_Return, typed: "   ", renamed: null },
        ]
    }

    function test_rename(data) {
        const tab = makeTab()
        const spy = createTemporaryObject(spyComponent, testCase,
                                          { target: tab, signalName: "renameRequested" })
        const row = rowAt(tab, 0)
        mouseClick(findByName(row, "renameButton"))
        const field = findByName(row, "nameField")
        tryCompare(field, "activeFocus", true)
        compare(field.text, "Work iPhone")
        field.selectAll()
        keyClick(Qt.Key_Delete)
        for (const c of data.typed)
            keyClick(c)
        keyClick(data.key)
        verify(!field.visible)
        if (data.renamed === null) {
            compare(spy.count, 0)
        } else {
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], data.renamed[0])
            compare(spy.signalArguments[0][1], data.renamed[1])
        }
    }

    function test_problemAndEmptyList() {
        const tab = createTemporaryObject(tabComponent, testCase, {
            devices: modelOf([]), problem: "devices.json cannot be read: not JSON" })
        verify(findByName(tab, "noDevices").visible)
        const problem = findByName(tab, "devicesProblem")
        verify(problem.visible)
        compare(problem.text, "devices.json cannot be read: not JSON")
        tab.message = "Could not remove Work iPhone: Permission denied"
        compare(problem.text, "Could not remove Work iPhone: Permission denied")
    }

    function test_settingsHaveTheDevicesTab() {
        const view = createTemporaryObject(viewComponent, testCase)
        compare(view.tabBar.count, 3)
        compare(view.tabBar.itemAt(2).text, "Devices")
        view.tabBar.currentIndex = 2
        tryCompare(view.devicesTab, "visible", true)
        // The test world has no phones.
        compare(view.devicesTab.list.count, ServerManager.pairedDevices.model.count)
        verify(findByName(view.devicesTab, "noDevices").visible)
    }

    // A removal's result reaches the tab as what it says: here the program's
    // own answer for a phone it does not know.
    function test_removalResultIsShown() {
        const view = createTemporaryObject(viewComponent, testCase)
        view.tabBar.currentIndex = 2
        tryCompare(view.devicesTab, "visible", true)
        const finished = createTemporaryObject(spyComponent, testCase, {
            target: ServerManager.pairedDevices, signalName: "removeDeviceFinished" })
        ServerManager.pairedDevices.removeDevice("SHA256:none")
        finished.wait()
        const removal = finished.signalArguments[0][0]
        compare(removal.fingerprint, "SHA256:none")
        compare(removal.deviceName, "")
        // The tab asks, and shows the answer once the worker has it.
        view.devicesTab.removeRequested("SHA256:none")
        finished.wait()
        compare(findByName(view.devicesTab, "devicesProblem").text,
                "No paired device has SHA256:none.")
    }

    // So does a rename's, typed: here the program's own answer for a name
    // that is only spaces.
    function test_renameResultIsShown() {
        const view = createTemporaryObject(viewComponent, testCase)
        view.tabBar.currentIndex = 2
        tryCompare(view.devicesTab, "visible", true)
        const finished = createTemporaryObject(spyComponent, testCase, {
            target: ServerManager.pairedDevices, signalName: "renameDeviceFinished" })
        view.devicesTab.renameRequested("SHA256:none", "   ")
        finished.wait()
        compare(finished.signalArguments[0][0].fingerprint, "SHA256:none")
        compare(findByName(view.devicesTab, "devicesProblem").text, "A name cannot be empty.")
    }

    // A row whose removal or rename is under way waits, disabled.
    function test_rowWaitsWhileEditing() {
        const tab = makeTab()
        verify(rowAt(tab, 0).enabled)
        tab.editing = ["SHA256:aaaa"]
        verify(!rowAt(tab, 0).enabled)
        verify(rowAt(tab, 1).enabled)
        tab.editing = []
        verify(rowAt(tab, 0).enabled)
    }

    function test_notificationsSwitchIsAPreference() {
        const view = createTemporaryObject(viewComponent, testCase)
        const toggle = findByName(view.generalTab, "notificationsSwitch")
        verify(Preferences.showNotifications, "on by default")
        compare(toggle.checked, true)
        mouseClick(toggle)
        compare(Preferences.showNotifications, false)
        mouseClick(toggle)
        compare(Preferences.showNotifications, true)
    }
}
