import QtQuick
import QtTest
import TarvikMac.Ui
import TarvikMac.OnboardingTest

// The whole setup window's content with the program's one ServerManager:
// the walk from greeting to paired phone, each check failing, the code's
// renewal, pairing stopped under the page. Saves a picture of each state
// when TARVIK_ONBOARDING_SHOTS names a folder.
Item {
    id: root
    width: 600
    height: 500

    Component {
        id: viewComponent
        OnboardingView {
            width: 600
            height: 500
            manager: ServerManager
            preferences: Preferences
        }
    }

    SignalSpy { id: closeSpy; signalName: "closeRequested" }
    Component {
        id: windowComponent
        SetupWindow {}
    }

    TestCase {
        id: test
        name: "OnboardingView"
        when: windowShown

        property var view: null
        property bool grabbed: false

        function init() {
            OnboardingTestWorld.reset()
            Preferences.launchAtLogin = true
            view = createTemporaryObject(viewComponent, root)
            closeSpy.clear()
            closeSpy.target = view
            view.restart()
            waitForPage("welcomePage")
        }

        function page() { return view.currentPage }
        function waitForPage(name) {
            tryVerify(() => view.currentPage && view.currentPage.objectName === name, 3000)
            // Let the slide settle before anything reads the page's place.
            tryVerify(() => view.currentPage.x === 0 && view.currentPage.opacity === 1, 3000)
        }
        function shot(name) {
            if (OnboardingTestWorld.shotDir === "")
                return
            wait(50)
            grabbed = false
            view.grabToImage(result => {
                result.saveToFile(OnboardingTestWorld.shotDir + "/" + name + ".png")
                test.grabbed = true
            })
            tryVerify(() => test.grabbed, 5000)
        }
        function toChecks() {
            view.flow.goForward()
            waitForPage("explanationPage")
            view.flow.goForward()
            waitForPage("systemCheckPage")
        }
        function runOf() { return page().run }
        function hasLan() { return ServerManager.pairing.localIP !== "127.0.0.1" }

        function test_walkThrough() {
            tryCompare(page(), "iconOpacity", 1.0, 3000)
            wait(600)
            shot("welcome")
            keyClick(Qt.Key_Return)
            verify(page().objectName === "explanationPage")
            // It comes in from the right, also on the way back.
            verify(page().x > 0)
            waitForPage("explanationPage")
            shot("explanation")
            keyClick(Qt.Key_Escape)
            verify(page().x > 0)
            waitForPage("welcomePage")
            keyClick(Qt.Key_Return)
            waitForPage("explanationPage")
            keyClick(Qt.Key_Return)
            waitForPage("systemCheckPage")
            compare(findChild(page(), "checkTitle").text, "Checking this computer...")
            if (!hasLan())
                skip("No LAN address here: the network check cannot pass.")
            tryVerify(() => runOf().currentCheckIndex === 4, 10000)
            // The title waits 1.2 s after the fourth row.
            wait(900)
            compare(findChild(page(), "checkTitle").text, "Checking this computer...")
            tryVerify(() => runOf().allPassed, 2000)
            tryCompare(findChild(page(), "checkTitle"), "text", "Looking good!", 1000)
            tryCompare(findChild(page(), "checkTitle"), "opacity", 1, 1000)
            verify(findChild(page(), "continueButton").visible)
            verify(!findChild(page(), "backButton").visible)
            verify(ServerManager.isRunning)
            // Heard: each row with its result, the last one announced.
            for (let i = 0; i < 4; ++i)
                verify(findChild(page(), "checkRow" + i).Accessible.name.indexOf(": passed, ") > 0)
            tryCompare(findChild(page(), "checkAnnouncement").Accessible, "name",
                       findChild(page(), "checkRow3").Accessible.name, 1000)
            shot("checks-passed")
            keyClick(Qt.Key_Return)
            waitForPage("pairingPage")
            verify(ServerManager.pairing.isPairing)
            // A fresh session's code, with its whole lifetime.
            compare(page().code, ServerManager.pairing.pairingCode)
            compare(findChild(page(), "expiryText").text, "Expires in 5:00")
            // Read as one text, digit by digit.
            compare(findChild(page(), "codeBoxes").Accessible.name, page().code.split("").join(" "))
            shot("pairing")
            mouseClick(findChild(page(), "manualSetupButton"))
            // The link is gone: the first Tab lands on the first copy button.
            keyClick(Qt.Key_Tab)
            compare(view.Window.window.activeFocusItem.Accessible.name, "Copy user name")
            verify(findChild(page(), "manualSetup").visible)
            verify(!findChild(page(), "waitingContent").visible)
            compare(findChild(findChild(page(), "addressValue"), "value").text, ServerManager.pairing.localIP)
            compare(findChild(findChild(page(), "serverPortValue"), "value").text, String(ServerManager.port))
            verify(findChild(findChild(page(), "userNameValue"), "value").text.length > 0)
            shot("manual-setup")
            mouseClick(findChild(page(), "backToCodeButton"))
            verify(findChild(page(), "waitingContent").visible)

            compare(OnboardingTestWorld.pair(page().code, "Work iPhone"), "HTTP/1.1 200 OK")
            waitForPage("successPage")
            compare(findChild(page(), "connectedText").text, "Work iPhone is now connected to this computer.")
            tryCompare(page(), "checkmarkScale", 1.0, 3000)
            shot("success")
            const box = findChild(page(), "launchAtLoginBox")
            verify(box.checked)
            mouseClick(box)
            compare(Preferences.launchAtLogin, false)
            verify(!OnboardingTestWorld.fileExists(OnboardingTestWorld.autostartEntry))
            keyClick(Qt.Key_Return)
            compare(closeSpy.count, 1)
            verify(Preferences.hasCompletedOnboarding)
            verify(!OnboardingTestWorld.fileExists(OnboardingTestWorld.autostartEntry))
            mouseClick(box)
            verify(OnboardingTestWorld.fileExists(OnboardingTestWorld.autostartEntry))
            // Opened again: the greeting, and the next success shows the box as stored.
            view.restart()
            waitForPage("welcomePage")
        }

        function test_failures_data() {
            return [
                { tag: "remote-login", arrange: () => OnboardingTestWorld.setSshListening(false),
                  row: 0, message: "Remote Login is disabled" },
                { tag: "ssh-mode", arrange: () => OnboardingTestWorld.setSshMode(0o755),
                  row: 1, message: "~/.ssh has wrong permissions" },
                { tag: "ssh-file", arrange: () => OnboardingTestWorld.makeSshAFile(),
                  row: 1, message: "~/.ssh directory doesn't exist" },
                { tag: "port-in-use", arrange: () => {
                      OnboardingTestWorld.setServerSwitch("FAKE_ETSERVER_SAY", "Error binding 2/1/6: 98 Address already in use")
                      OnboardingTestWorld.setServerSwitch("FAKE_ETSERVER_SKIP_LISTEN", "1") },
                  row: 2, message: "Port " + ServerManager.port + " is in use" },
                { tag: "server-crash", arrange: () => {
                      OnboardingTestWorld.setServerSwitch("FAKE_ETSERVER_SKIP_LISTEN", "1")
                      OnboardingTestWorld.setServerSwitch("FAKE_ETSERVER_EXIT_AFTER_MS", "100") },
                  row: 2, message: "Server couldn't start", fix: true },
                // Not a crash: what is missing and how to get it.
                { tag: "etserver-missing", arrange: () => verify(OnboardingTestWorld.hideEtserver()),
                  row: 2, message: "Eternal Terminal is not installed",
                  detail: ServerManager.startFailureMessage, fix: false },
                // Runs where the machine has no address but loopback (the
                // suite runs it once in a network namespace of its own).
                { tag: "no-network", arrange: () => { if (hasLan()) skip("this machine has a network address") },
                  row: 3, message: "No network connection" },
            ]
        }
        // Inside the window and not clipped by the scrolling middle.
        function verifyOnScreen(item, what) {
            verify(item && item.visible, what + " shown")
            const r = item.mapToItem(null, 0, 0, item.width, item.height)
            const scroller = findChild(page(), "checkScroller")
            const area = scroller.mapToItem(null, 0, 0, scroller.width, scroller.height)
            const box = isAncestor(scroller.contentItem, item) ? area : Qt.rect(0, 0, 600, 500)
            verify(r.x >= box.x - 0.5 && r.y >= box.y - 0.5
                   && r.x + r.width <= box.x + box.width + 0.5 && r.y + r.height <= box.y + box.height + 0.5,
                   what + " at " + r + " outside " + box)
            verify(r.x >= 0 && r.y >= 0 && r.x + r.width <= 600 && r.y + r.height <= 500,
                   what + " at " + r + " outside the window")
        }
        // In the window's own size the whole page shows at once: the title
        // below the top margin, the card's end a margin above the buttons.
        function verifyFits() {
            const scroller = findChild(page(), "checkScroller")
            const title = findChild(page(), "checkTitle")
            const card = findChild(page(), "failureCard")
            const area = scroller.mapToItem(null, 0, 0, scroller.width, scroller.height)
            const top = title.mapToItem(null, 0, 0).y
            const end = card.mapToItem(null, 0, card.height).y
            const band = findChild(page(), "backButton").mapToItem(null, 0, 0).y
            compare(scroller.contentY, 0)
            verify(top >= area.y + 16 - 0.5, "the title at " + top + " in the top margin")
            verify(end <= area.y + area.height - 16 + 0.5, "the card's end at " + end + " below " + (area.y + area.height - 16))
            verify(end <= band - 16 + 0.5, "the card's end at " + end + " near the buttons at " + band)
            verifyOnScreen(card, "the card")
        }
        function isAncestor(ancestor, item) {
            for (let p = item.parent; p; p = p.parent)
                if (p === ancestor)
                    return true
            return false
        }

        function test_failures(data) {
            data.arrange()
            toChecks()
            tryVerify(() => runOf().hasFailure, 10000)
            compare(runOf().currentCheckIndex, data.row)
            tryCompare(findChild(page(), "checkTitle"), "text", "Almost there...", 1000)
            compare(findChild(page(), "failureMessage").text, data.message)
            // What a screen reader reads of the card, and of the run.
            compare(findChild(page(), "failureMessage").Accessible.name, data.message)
            tryCompare(findChild(page(), "checkAnnouncement").Accessible, "name",
                       findChild(page(), "checkRow" + data.row).Accessible.name + ". " + data.message, 1000)
            const detail = findChild(page(), "failureDetail")
            if (detail.visible)
                compare(detail.Accessible.name, detail.text)
            if (data.tag === "etserver-missing") {
                verify(detail.visible)
                compare(detail.text, ServerManager.startFailureMessage)
                verify(detail.text.indexOf("--etserver") > 0)
                verify(runOf().failedPrompt.indexOf("crashed") < 0)
            }
            verify(findChild(page(), "backButton").visible)
            const preview = findChild(page(), "promptPreview")
            verify(preview.text.endsWith("\n..."))
            // The title, a blank line, the system line and "...", each on
            // one line inside the card.
            verify(preview.width > 0)
            const lines = preview.text.split("\n")
            compare(lines.length, 4)
            compare(lines[1], "")
            compare(preview.lineCount, 4)
            for (let i = 0; i < preview.children.length; ++i) {
                const line = preview.children[i]
                if (line.objectName !== "previewLine")
                    continue
                compare(line.lineCount, 1)
                verify(line.contentWidth <= preview.width + 0.5)
                verify(line.y + line.height <= preview.height + 0.5)
            }
            wait(800) // the card slides in, the gaps close, the page settles
            compare(root.Window.window.contentItem.width, 600)
            compare(root.Window.window.contentItem.height, 500)
            verifyOnScreen(findChild(page(), "checkTitle"), "the title")
            verifyOnScreen(findChild(page(), "checkRow" + data.row), "the failed row")
            verifyOnScreen(findChild(page(), "copyButton"), "Copy to Clipboard")
            verifyOnScreen(findChild(page(), "tryAgainButton"), "Try Again")
            verifyOnScreen(findChild(page(), "backButton"), "Back")
            verifyFits()
            // "Fix" starts a server only where there is one to start.
            if (data.fix !== undefined)
                compare(findChild(page(), "fixButton").visible, data.fix)
            shot("check-" + data.tag)
            if (data.tag === "ssh-mode")
                verify(runOf().failedPrompt.indexOf("\nCurrent permissions: 755\n") > 0)

            mouseClick(findChild(page(), "copyButton"))
            compare(Clipboard.text(), runOf().failedPrompt)
            compare(findChild(page(), "copyLabel").text, "Copied!")
            wait(1700)
            compare(findChild(page(), "copyLabel").text, "Copied!")
            tryCompare(findChild(page(), "copyLabel"), "text", "Copy to Clipboard", 1000)
        }

        // Where the card cannot fit (a page shorter than the window), the
        // middle scrolls: from the title with its margin to the card's end a
        // margin above the buttons. The failure shows the card's end; Tab
        // brings each of the card's controls into view.
        function test_cardScrollsInAShortPage() {
            verify(OnboardingTestWorld.hideEtserver())
            view.height = 400
            toChecks()
            tryVerify(() => runOf().hasFailure, 10000)
            wait(800) // the card slides in, the gaps close, the page settles
            const scroller = findChild(page(), "checkScroller")
            const card = findChild(page(), "failureCard")
            const title = findChild(page(), "checkTitle")
            const area = scroller.mapToItem(null, 0, 0, scroller.width, scroller.height)
            verify(scroller.contentHeight > scroller.height, "the page scrolls")
            const band = findChild(page(), "backButton").mapToItem(null, 0, 0).y
            verify(area.y + area.height <= band + 0.5)
            const endOf = item => item.mapToItem(null, 0, item.height).y
            // The failure: the card's end in view, its margin kept.
            tryVerify(() => Math.abs(endOf(card) - (area.y + area.height - 16)) < 1, 2000,
                      "the card's end at " + endOf(card) + ", the view's at " + (area.y + area.height))
            verify(card.mapToItem(null, 0, 0).y >= area.y - 0.5, "the card's top in view")
            // Scrolled all the way up: the title with its margin.
            scroller.contentY = 0
            compare(title.mapToItem(null, 0, 0).y, area.y + 16)
            // All the way down: no further than the card's end and its margin.
            scroller.contentY = scroller.contentHeight - scroller.height
            compare(endOf(card), area.y + area.height - 16)
            // Reached by keyboard from the top: each control comes into view.
            scroller.contentY = 0
            const copy = findChild(page(), "copyButton")
            copy.forceActiveFocus(Qt.TabFocusReason)
            tryVerify(() => copy.mapToItem(null, 0, 0).y >= area.y - 0.5
                      && endOf(copy) <= area.y + area.height + 0.5, 2000, "Copy to Clipboard in view")
            keyClick(Qt.Key_Tab)
            const again = findChild(page(), "tryAgainButton")
            compare(view.Window.window.activeFocusItem, again)
            tryVerify(() => endOf(again) <= area.y + area.height - 16 + 0.5, 2000, "Try Again in view")
            verify(!findChild(page(), "fixButton").visible)
        }

        // "Fix" beside "Try Again": pressed with the mouse or reached with
        // Tab and pressed with Space; the check then runs again by itself.
        function test_fixButton_data() {
            return [
                { tag: "777 by mouse", arrange: () => OnboardingTestWorld.setSshMode(0o777),
                  description: "Set ~/.ssh to mode 700 (now 777)", keyboard: false, fixed: true },
                { tag: "755 by keyboard", arrange: () => OnboardingTestWorld.setSshMode(0o755),
                  description: "Set ~/.ssh to mode 700 (now 755)", keyboard: true, fixed: true },
                { tag: "a file: refused", arrange: () => OnboardingTestWorld.makeSshAFile(),
                  description: "Create ~/.ssh with mode 700", keyboard: false, fixed: false },
                { tag: "remote login: none here", arrange: () => OnboardingTestWorld.setSshListening(false),
                  description: "", keyboard: false, fixed: false },
            ]
        }
        function test_fixButton(data) {
            verify(data.arrange() !== false)
            toChecks()
            tryVerify(() => runOf().hasFailure, 10000)
            wait(800) // the card slides in
            const fix = findChild(page(), "fixButton")
            verifyOnScreen(findChild(page(), "tryAgainButton"), "Try Again")
            if (data.description === "") {
                verify(!fix.visible)
                return
            }
            verifyOnScreen(fix, "Fix")
            compare(fix.Accessible.name, "Fix")
            compare(fix.Accessible.role, Accessible.Button)
            compare(fix.Accessible.description, data.description)
            shot("check-fix-" + data.tag.split(" ")[0])
            if (data.keyboard) {
                // From the copy button, the next stop is "Fix".
                findChild(page(), "copyButton").forceActiveFocus(Qt.TabFocusReason)
                keyClick(Qt.Key_Tab)
                compare(view.Window.window.activeFocusItem, fix)
                keyClick(Qt.Key_Space)
            } else {
                mouseClick(fix)
            }
            if (!data.fixed) {
                tryVerify(() => !runOf().isFixing, 5000)
                const problem = findChild(page(), "fixProblem")
                verify(problem.visible)
                compare(problem.text, runOf().fixProblem)
                verify(problem.text.indexOf("not a folder") > 0)
                compare(problem.Accessible.name, problem.text)
                // The card stays, with "Try Again" and the prompt to copy.
                verify(runOf().hasFailure)
                verifyOnScreen(findChild(page(), "tryAgainButton"), "Try Again")
                verifyOnScreen(findChild(page(), "copyButton"), "Copy to Clipboard")
                return
            }
            tryVerify(() => runOf().currentCheckIndex >= 2, 10000)
            verify(!runOf().hasFailure)
            tryVerify(() => runOf().allPassed, 10000)
            verify(ServerManager.logs.indexOf("[TarvikMac] Fixed: ~/.ssh set to mode 700") >= 0)
        }

        // "Fix" for Remote Login: polkit asks for the password. Dismissed or
        // refused, the card is back as it was, its prompt still to copy;
        // given, the row passes and the run goes on.
        function test_administratorFix_data() {
            return [
                { tag: "dismissed", consent: 2, fixed: false },
                { tag: "refused", consent: 1, fixed: false },
                { tag: "given", consent: 0, fixed: true },
            ]
        }
        function test_administratorFix(data) {
            if (!OnboardingTestWorld.useAdministrator(data.consent))
                skip("needs dbus-daemon (package dbus)")
            OnboardingTestWorld.setSshListening(false)
            toChecks()
            tryVerify(() => runOf().hasFailure, 10000)
            wait(800) // the card slides in
            const fix = findChild(page(), "fixButton")
            verifyOnScreen(fix, "Fix")
            compare(fix.Accessible.description, "Install and turn on the SSH server (Remote Login)")
            const message = findChild(page(), "failureMessage").text
            const prompt = runOf().failedPrompt
            verify(prompt.length > 0)
            mouseClick(fix)
            tryVerify(() => !runOf().isFixing, 10000)
            if (!data.fixed) {
                verify(runOf().hasFailure)
                compare(findChild(page(), "failureMessage").text, message)
                compare(runOf().failedPrompt, prompt)
                verifyOnScreen(findChild(page(), "copyButton"), "Copy to Clipboard")
                verifyOnScreen(fix, "Fix")
                verify(fix.enabled)
                verify(!findChild(page(), "fixProblem").visible)
                verify(ServerManager.logs.indexOf("Fixed:") < 0)
                return
            }
            tryVerify(() => runOf().allPassed, 10000)
            verify(ServerManager.logs.indexOf("[TarvikMac] Fixed: ssh.service enabled and started") >= 0)
        }

        // Every check passed, but firewalld keeps the ports closed: a note
        // under the rows with the commands, and "Fix", which opens them.
        function test_networkNote() {
            if (!OnboardingTestWorld.closeFirewall())
                skip("needs dbus-daemon (package dbus)")
            toChecks()
            tryVerify(() => runOf().allPassed, 10000)
            const note = findChild(page(), "networkNote")
            tryVerify(() => note.visible, 5000)
            const warning = findChild(note, "networkWarning")
            compare(warning.text, runOf().networkWarning)
            verify(warning.text.indexOf("firewalld, zone public") > 0)
            compare(warning.Accessible.name, warning.text)
            compare(findChild(note, "networkCommands").text, runOf().networkCommands)
            verify(runOf().networkCommands.indexOf("sudo firewall-cmd --reload") > 0)
            compare(findChild(note, "copyNetworkCommands").Accessible.name,
                    "Copy the commands for the network")
            const fix = findChild(note, "networkFixButton")
            verifyOnScreen(fix, "Fix")
            compare(fix.Accessible.description, "Open TarvikMac's ports in the firewall")
            verifyOnScreen(findChild(page(), "continueButton"), "Continue")
            shot("check-network-note")
            mouseClick(fix)
            tryVerify(() => !note.visible, 10000)
            verify(ServerManager.logs.indexOf("[TarvikMac] Fixed: firewalld zone public opened for") >= 0)
            verify(runOf().allPassed)
        }

        function test_tryAgainRunsEveryRow() {
            OnboardingTestWorld.setServerSwitch("FAKE_ETSERVER_SKIP_LISTEN", "1")
            OnboardingTestWorld.setServerSwitch("FAKE_ETSERVER_EXIT_AFTER_MS", "100")
            toChecks()
            tryVerify(() => runOf().hasFailure, 10000)
            compare(runOf().currentCheckIndex, 2)
            OnboardingTestWorld.reset()
            wait(400) // the card slides in
            const card = findChild(page(), "failureCard")
            compare(card.opacity, 1)
            compare(card.y, 0)
            mouseClick(findChild(page(), "tryAgainButton"))
            verify(!runOf().hasFailure)
            compare(runOf().currentCheckIndex, 0)
            // It leaves the way it came, still saying what was wrong, then goes.
            verify(card.visible)
            compare(findChild(card, "failureMessage").text, "Server couldn't start")
            verify(!card.enabled)
            tryVerify(() => card.opacity > 0 && card.opacity < 1 && card.y > 0 && card.y < 24, 1000)
            tryCompare(card, "opacity", 0, 1000)
            compare(card.y, 24)
            tryVerify(() => !card.visible, 1000)
            tryVerify(() => runOf().currentCheckIndex >= 3, 10000)
            verify(ServerManager.isRunning, ServerManager.logs)
        }

        function test_leavingMidRunStartsNoServer() {
            toChecks()
            tryVerify(() => runOf().currentCheckIndex === 2, 5000)
            mouseClick(findChild(page(), "backButton"))
            waitForPage("explanationPage")
            wait(1500)
            verify(!ServerManager.isRunning)
        }

        function test_closingTheWindowMidRunStartsNoServer() {
            const window = createTemporaryObject(windowComponent, root)
            window.show()
            tryVerify(() => window.visible)
            // The window system may report it shown more than once.
            waitForRendering(window.contentItem)
            wait(300)
            const shown = findChild(window.contentItem, "onboardingView")
            verify(shown)
            const pageIs = name => shown.currentPage && shown.currentPage.objectName === name
            tryVerify(() => pageIs("welcomePage"), 3000)
            shown.flow.goForward()
            tryVerify(() => pageIs("explanationPage"), 3000)
            shown.flow.goForward()
            tryVerify(() => pageIs("systemCheckPage") && shown.currentPage.run, 3000)
            const run = shown.currentPage.run
            verify(shown.flow.isShown)
            tryVerify(() => run.currentCheckIndex === 2, 5000)
            // Closing the window is leaving the page.
            window.close()
            tryVerify(() => !window.visible)
            // And the flow knows it: an expiring code is not renewed now.
            verify(!shown.flow.isShown)
            wait(1500)
            verify(!ServerManager.isRunning)
            verify(!run.allPassed && !run.hasFailure)
            // The keys go to the test's own window again.
            root.Window.window.requestActivate()
            tryVerify(() => root.Window.active)
        }

        function toPairing() {
            ServerManager.startServer()
            toChecks()
            view.flow.startPairing()
            waitForPage("pairingPage")
        }

        function test_codeRenewal() {
            toPairing()
            const first = page().code
            compare(first, ServerManager.pairing.pairingCode)
            compare(findChild(page(), "expiryText").text, "Expires in 5:00")
            // What the page does when the core says its code expired.
            view.flow.issueNewCode()
            compare(page().code, ServerManager.pairing.pairingCode)
            compare(page().secondsLeft, ServerManager.pairing.secondsLeft)
            compare(findChild(page(), "expiryText").text, "Expires in 5:00")
        }

        // A name sent by the phone reaches the page as stored: cleaned of
        // what would reorder or pile up, and shown as text.
        function test_hostileNameThroughTheListener() {
            toPairing()
            const sent = "\u202e<b>Evil</b>\u202c" + "e" + "\u0301".repeat(1000) + "<br>".repeat(40)
            compare(OnboardingTestWorld.pair(page().code, sent), "HTTP/1.1 200 OK")
            waitForPage("successPage")
            // Cut to 64 characters, the last of them "…".
            const stored = "<b>Evil</b>e" + "\u0301".repeat(3) + "<br>".repeat(12) + "\u2026"
            compare(ServerManager.pairing.lastPairedDevice, stored)
            const line = findChild(page(), "connectedText")
            compare(line.text, stored + " is now connected to this computer.")
            compare(line.textFormat, Text.PlainText)
            const done = findChild(page(), "doneButton")
            verify(done.mapToItem(page(), 0, done.height).y <= page().height)
            shot("success-hostile-name")
        }

        function test_pairingStoppedUnderThePage() {
            toPairing()
            ServerManager.pairing.stopPairing()
            tryVerify(() => findChild(page(), "stoppedContent").visible, 3000)
            compare(findChild(page(), "pairingEndText").text,
                    "Pairing was stopped in TarvikMac.\nThis computer no longer accepts that pairing code.")
            verify(!findChild(page(), "waitingContent").visible)
            compare(page().secondsLeft, 0)
            shot("pairing-stopped")
            mouseClick(findChild(page(), "resumeButton"))
            verify(ServerManager.pairing.isPairing)
            verify(findChild(page(), "waitingContent").visible)
            compare(page().code, ServerManager.pairing.pairingCode)
            compare(OnboardingTestWorld.pair(page().code, "Again Phone"), "HTTP/1.1 200 OK")
            waitForPage("successPage")
        }
    }
}
