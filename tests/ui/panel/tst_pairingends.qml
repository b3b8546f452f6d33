import QtQuick
import QtTest
import TarvikMac.Ui
import TarvikTest

// The panel as an entry point of pairing: however the session ends, the
// core says why, the block goes, and the code it showed stops working for
// a phone.
TestCase {
    id: testCase
    name: "PanelPairingEnds"
    when: windowShown
    visible: true

    readonly property ServerManager manager: TestHarness.shortLivedManager
    readonly property int port: TestHarness.shortLivedPairingPort

    Component {
        id: panelComponent
        MenuPanel {
            placeable: false
            manager: testCase.manager
        }
    }

    SignalSpy {
        id: endedSpy
        target: testCase.manager.pairing
        signalName: "pairingEnded"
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
        if (manager.pairing.isPairing)
            manager.pairing.stopPairing()
        if (!manager.isRunning)
            manager.startServer()
        verify(manager.isRunning)
        endedSpy.clear()
    }

    function otherCode(code) {
        return code === "000000" ? "000001" : "000000"
    }

    function test_endings_data() {
        return [
            { tag: "expires", reason: "expired", after: "HTTP/1.1 403 Forbidden" },
            { tag: "cancelled", reason: "cancelled", after: "HTTP/1.1 403 Forbidden" },
            { tag: "paired", reason: "paired", after: "" },
            { tag: "ten wrong codes", reason: "tooManyWrongCodes", after: "HTTP/1.1 403 Forbidden" },
            { tag: "server stopped", reason: "serverStopped", after: "" },
        ]
    }

    function test_endings(data) {
        const panel = createTemporaryObject(panelComponent, testCase)
        panel.show()
        tryVerify(() => panel.visible)
        waitForRendering(panel.contentItem)
        mouseClick(findByName(panel.contentItem, "pairNewDeviceRow"))
        verify(manager.pairing.isPairing)
        const loader = findByName(panel.contentItem, "pairingBlockLoader")
        verify(loader.item)
        const code = manager.pairing.pairingCode

        switch (data.tag) {
        case "expires":
            // Nobody touches the panel: the core's lifetime ends it.
            endedSpy.wait(3000)
            break
        case "cancelled":
            // Laid out with its code, as on screen, before the click.
            waitForRendering(panel.contentItem)
            mouseClick(findByName(loader.item, "stopPairingButton"))
            break
        case "paired":
            compare(TestHarness.phonePairs(port, code, "127.0.0.1"), "HTTP/1.1 200 OK")
            tryCompare(endedSpy, "count", 1, 3000)
            break
        case "ten wrong codes":
            for (let i = 0; i < 10; ++i)
                TestHarness.phonePairs(port, otherCode(code), "127.0.0." + (40 + i))
            break
        case "server stopped":
            mouseClick(findByName(panel.contentItem, "serverSwitch"))
            break
        }
        compare(endedSpy.count, 1)
        compare(TestHarness.reasonName(endedSpy.signalArguments[0][0]), data.reason)
        verify(!manager.pairing.isPairing)
        tryVerify(() => loader.item === null)
        verify(findByName(panel.contentItem, "pairNewDeviceRow").visible)
        compare(TestHarness.phonePairs(port, code, "127.0.0.1"), data.after)
    }
}
