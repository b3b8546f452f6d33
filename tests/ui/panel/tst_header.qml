import QtQuick
import QtTest
import TarvikMac.Ui
import TarvikTest

TestCase {
    id: testCase
    name: "HeaderSection"
    when: windowShown
    visible: true
    width: 300
    height: 200

    Component {
        id: headerComponent
        HeaderSection {
            width: 256
        }
    }

    SignalSpy {
        id: toggledSpy
        signalName: "toggled"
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

    function test_states_data() {
        return [
            { tag: "running", isRunning: true, port: 2022, text: "Port 2022", dot: Look.green },
            { tag: "stopped", isRunning: false, port: 2022, text: "Server off", dot: Look.gray },
            { tag: "five digits, no separator", isRunning: true, port: 42022, text: "Port 42022",
              dot: Look.green },
        ]
    }

    function test_states(data) {
        const header = createTemporaryObject(headerComponent, testCase,
                                             { isRunning: data.isRunning, port: data.port })
        verify(header)
        compare(findByName(header, "serverState").text, data.text)
        compare(findByName(header, "statusDot").color, data.dot)
        compare(findByName(header, "serverSwitch").checked, data.isRunning)
    }

    function test_switchAsksAndFollows() {
        const header = createTemporaryObject(headerComponent, testCase,
                                             { isRunning: true, port: 2022 })
        toggledSpy.target = header
        toggledSpy.clear()
        const toggle = findByName(header, "serverSwitch")
        mouseClick(toggle)
        compare(toggledSpy.count, 1)
        // Nothing changed the state: the switch stays on.
        compare(toggle.checked, true)
        header.isRunning = false
        compare(toggle.checked, false)
        mouseClick(toggle)
        compare(toggledSpy.count, 2)
        compare(toggle.checked, false)
    }

    // A start that fails leaves the switch off.
    function test_switchNeverShowsAStateTheManagerLacks() {
        const manager = TestHarness.brokenManager
        verify(!manager.isRunning)
        const header = createTemporaryObject(headerComponent, testCase,
                                             { isRunning: Qt.binding(() => manager.isRunning),
                                               port: 2022 })
        header.toggled.connect(() => manager.startServer())
        const toggle = findByName(header, "serverSwitch")
        mouseClick(toggle)
        verify(!manager.isRunning)
        compare(toggle.checked, false)
        compare(findByName(header, "serverState").text, "Server off")
    }
}
