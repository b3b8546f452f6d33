import QtQuick
import QtTest
import TarvikMac.Ui

TestCase {
    id: testCase
    name: "PairingSection"
    when: windowShown
    visible: true
    width: 300
    height: 400

    Component {
        id: sectionComponent
        PairingSection {
            width: 256
        }
    }

    SignalSpy {
        id: stopSpy
        signalName: "stopPairing"
    }
    SignalSpy {
        id: startSpy
        signalName: "startPairing"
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

    function makeSection(token, secondsLeft) {
        const section = createTemporaryObject(sectionComponent, testCase,
            { isPairing: true, pairingCode: token,
              secondsLeft: secondsLeft === undefined ? 300 : secondsLeft })
        stopSpy.target = section
        stopSpy.clear()
        startSpy.target = section
        startSpy.clear()
        return section
    }

    function test_countdown() {
        const section = makeSection("123456")
        const block = section.block
        verify(block)
        const text = findByName(block, "countdownText")
        compare(text.text, "5:00")
        // The figure is the core's alone: time passing (and whatever the
        // wall clock says) changes nothing until the core counts.
        wait(1300)
        compare(text.text, "5:00")
        section.secondsLeft = 60
        compare(text.text, "1:00")
        compare(text.color, Look.secondaryText)
        section.secondsLeft = 59
        compare(text.text, "0:59")
        verify(Qt.colorEqual(text.color, Look.warningText))
        verify(Contrast.ratio(text.color, Look.window) >= 4.5)
        section.secondsLeft = 0
        compare(text.text, "0:00")
        section.secondsLeft = -5
        compare(text.text, "0:00")
        // The core ends the session, not the block.
        compare(stopSpy.count, 0)
    }

    function test_stopPairingEndsOnce() {
        const section = makeSection("123456")
        const block = section.block
        mouseClick(findByName(block, "stopPairingButton"))
        compare(stopSpy.count, 1)
        section.isPairing = false
        verify(!section.block)
        verify(findByName(section, "pairNewDeviceRow").visible)
        compare(stopSpy.count, 1)
    }

    function test_pairNewDeviceAsks() {
        const section = createTemporaryObject(sectionComponent, testCase,
            { isPairing: false, pairingCode: "123456", secondsLeft: 0 })
        startSpy.target = section
        startSpy.clear()
        verify(!section.block)
        const row = findByName(section, "pairNewDeviceRow")
        verify(row.visible)
        mouseClick(row)
        compare(startSpy.count, 1)
    }

    function test_reopeningShowsTheTimeLeft() {
        const section = makeSection("123456", 200)
        compare(findByName(section.block, "countdownText").text, "3:20")
        section.panelShown = false
        verify(!section.block)
        section.panelShown = true
        verify(section.block)
        // Not 5:00: what the code really has left.
        compare(findByName(section.block, "countdownText").text, "3:20")
        compare(stopSpy.count, 0)
    }

    function test_codeCells_data() {
        return [
            { tag: "six digits", token: "031415", cells: ["0", "3", "1", "4", "1", "5"] },
            { tag: "empty code", token: "", cells: [] },
        ]
    }

    function test_codeCells(data) {
        const section = makeSection(data.token)
        const row = findByName(section.block, "codeCells")
        verify(row)
        const shown = []
        for (let i = 0; i < row.children.length; ++i) {
            const cell = row.children[i]
            if (cell.modelData !== undefined) {
                compare(cell.width, 32)
                compare(cell.height, 40)
                shown.push(cell.children[0].text)
            }
        }
        compare(shown, data.cells)
    }
}
