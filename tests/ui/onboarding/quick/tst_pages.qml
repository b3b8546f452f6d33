import QtQuick
import QtTest
import TarvikMac.Ui
import TarvikMac.OnboardingTest

// The small views and the pages that need no checks.
Item {
    id: root
    width: 600
    height: 500

    Component { id: buttonComponent; OnboardingButton {} }
    Component { id: welcomeComponent; WelcomeStep { width: 600; height: 500 } }
    Component { id: explanationComponent; ExplanationStep { width: 600; height: 500 } }
    Component { id: successComponent; SuccessStep { width: 600; height: 500 } }
    Component { id: pairingComponent; PairingStep { width: 600; height: 500 } }
    Component { id: arrowComponent; ConnectionArrow {} }
    Component { id: waitingComponent; WaitingIndicator {} }
    Component { id: cardComponent; FailedCheckCard { width: 500; message: "M"; prompt: "P" } }
    Component { id: copyComponent; CopyButton { value: "V" } }

    SignalSpy { id: spyA }
    SignalSpy { id: spyB }

    TestCase {
        name: "Pages"
        when: windowShown

        function init() {
            spyA.clear(); spyA.target = null; spyA.signalName = ""
            spyB.clear(); spyB.target = null; spyB.signalName = ""
        }

        function test_buttonWidths() {
            const done = createTemporaryObject(buttonComponent, root, { title: "Done" })
            compare(done.width, 168)
            compare(done.height, done.contentItem.implicitHeight + 24)
            const wide = createTemporaryObject(buttonComponent, root,
                { title: "A title that is much wider than the minimum" })
            compare(wide.width, wide.contentItem.implicitWidth + 48)
            verify(wide.width > 168)
            const secondary = createTemporaryObject(buttonComponent, root,
                { title: "Back", style: OnboardingButton.Secondary })
            compare(secondary.background.color, OnboardingColors.card)
            compare(secondary.contentItem.color, OnboardingColors.text)
            compare(done.background.color, OnboardingColors.text)
            compare(done.contentItem.color, OnboardingColors.background)
        }

        function test_welcome() {
            const page = createTemporaryObject(welcomeComponent, root)
            const icon = findChild(page, "welcomeIcon")
            compare(icon.width, 128)
            compare(icon.height, 128)
            tryCompare(page, "iconScale", 1.0, 3000)
            tryCompare(page, "iconOpacity", 1.0, 3000)
            spyA.target = page; spyA.signalName = "continueClicked"
            keyClick(Qt.Key_Return)
            compare(spyA.count, 1)
        }

        function test_explanationKeys() {
            const page = createTemporaryObject(explanationComponent, root)
            spyA.target = page; spyA.signalName = "continueClicked"
            spyB.target = page; spyB.signalName = "backClicked"
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Escape)
            compare(spyA.count, 1)
            compare(spyB.count, 1)
        }

        // Where the program lives, as the pages say it: the system tray, or
        // the TarvikMac window where no tray shows the icon.
        function test_whereItLives_data() {
            return [
                { tag: "tray", tray: true,
                  welcome: "This app runs quietly in the system tray,\nkeeping this computer connected to Tarvik on iOS.",
                  bullet: "Runs invisibly in the system tray", caption: "TarvikMac lives here" },
                { tag: "no tray", tray: false,
                  welcome: "This app runs quietly in the TarvikMac window,\nkeeping this computer connected to Tarvik on iOS.",
                  bullet: "Runs quietly in the TarvikMac window",
                  caption: "TarvikMac lives in the TarvikMac window" },
            ]
        }
        function test_whereItLives(data) {
            OnboardingTestWorld.setTrayAvailable(data.tray)
            try {
                const welcome = createTemporaryObject(welcomeComponent, root)
                compare(findChild(welcome, "welcomeText").text, data.welcome)
                const explanation = createTemporaryObject(explanationComponent, root)
                compare(findChild(explanation, "whereBullet").text, data.bullet)
                const success = createTemporaryObject(successComponent, root,
                    { deviceName: "P", launchAtLogin: false })
                compare(findChild(success, "calloutCaption").text, data.caption)
                compare(findChild(success, "panelStrip").visible, data.tray)
                compare(findChild(success, "calloutArrow").visible, data.tray)
            } finally {
                OnboardingTestWorld.setTrayAvailable(true)
            }
        }
        // A tray that turns up later changes the page already shown.
        function test_trayArrivesLater() {
            OnboardingTestWorld.setTrayAvailable(false)
            const success = createTemporaryObject(successComponent, root,
                { deviceName: "P", launchAtLogin: false })
            OnboardingTestWorld.setTrayAvailable(true)
            compare(findChild(success, "calloutCaption").text, "TarvikMac lives here")
            verify(findChild(success, "panelStrip").visible)
        }

        function test_successTexts_data() {
            return [
                { tag: "named", name: "Work iPhone", text: "Work iPhone is now connected to this computer." },
                { tag: "empty", name: "", text: " is now connected to this computer." },
            ]
        }
        function test_successTexts(data) {
            const page = createTemporaryObject(successComponent, root,
                { deviceName: data.name, launchAtLogin: true })
            compare(findChild(page, "connectedText").text, data.text)
            tryCompare(page, "checkmarkScale", 1.0, 3000)
            spyA.target = page; spyA.signalName = "doneClicked"
            keyClick(Qt.Key_Return)
            compare(spyA.count, 1)
        }

        function test_successFitsTheWindow() {
            const page = createTemporaryObject(successComponent, root,
                { deviceName: "A rather long phone name", launchAtLogin: true })
            const mark = findChild(page, "checkmark")
            const done = findChild(page, "doneButton")
            tryCompare(page, "checkmarkScale", 1.0, 3000)
            verify(mark.mapToItem(page, 0, 0).y >= 12)
            verify(done.mapToItem(page, 0, done.height).y <= page.height - 48 + 1)
        }

        // Names as a phone may send them once stored: markup, line breaks
        // in markup, the longest kept name, wide letters, right-to-left.
        function test_hostileNamesStayText_data() {
            return [
                { tag: "image", name: "<img src=\"http://127.0.0.1:9/i.png\">Phone" },
                { tag: "local file", name: "<img src=\"file:///usr/share/pixmaps/debian-logo.png\">" },
                { tag: "own images", name: "<img src=\"image://symbol/terminal.fill\" width=400>" },
                { tag: "forty breaks", name: "<br>".repeat(40) + "x" },
                { tag: "longest", name: "W".repeat(64) },
                { tag: "entities", name: "&lt;b&gt;&amp;" },
                { tag: "right to left", name: "\u05d0\u05d1\u05d2 Phone" },
            ]
        }
        function test_hostileNamesStayText(data) {
            const page = createTemporaryObject(successComponent, root,
                { deviceName: data.name, launchAtLogin: true })
            const line = findChild(page, "connectedText")
            compare(line.textFormat, Text.PlainText)
            compare(line.text, data.name + " is now connected to this computer.")
            tryCompare(page, "checkmarkScale", 1.0, 3000)
            waitForRendering(page)
            compare(line.lineCount, 1)
            // No taller than one line of its font, and inside the margins.
            verify(line.height < 30)
            const left = line.mapToItem(page, 0, 0).x
            verify(left >= 48 - 1 && left + line.width <= page.width - 48 + 1)
            const done = findChild(page, "doneButton")
            const bottom = done.mapToItem(page, 0, done.height).y
            verify(bottom <= page.height - 48 + 1)
            verify(done.mapToItem(page, 0, 0).y > line.mapToItem(page, 0, line.height).y)
        }

        function test_launchAtLoginBox() {
            const page = createTemporaryObject(successComponent, root,
                { deviceName: "P", launchAtLogin: false })
            const box = findChild(page, "launchAtLoginBox")
            verify(!box.checked)
            spyA.target = page; spyA.signalName = "launchAtLoginToggled"
            mouseClick(box)
            compare(spyA.count, 1)
            compare(spyA.signalArguments[0][0], true)
        }

        function test_pulsesRunLeftToRight() {
            const arrow = createTemporaryObject(arrowComponent, root)
            wait(250)
            // The first dot is under way; the fourth starts 0.45 s after it.
            verify(findChild(arrow, "arrowDot0").opacity > 0.35)
            compare(findChild(arrow, "arrowDot3").opacity, 0.3)
            tryVerify(() => findChild(arrow, "arrowDot3").opacity > 0.35, 1000)
            const waiting = createTemporaryObject(waitingComponent, root)
            wait(150)
            verify(findChild(waiting, "waitingDot0").opacity < 0.95)
            compare(findChild(waiting, "waitingDot2").opacity, 1.0)
        }

        // Every text a page shows or says: what stands on it, its buttons'
        // titles and labels, and what a screen reader is told.
        function textsOf(item) {
            let found = []
            const visit = node => {
                for (const name of ["text", "title", "label"]) {
                    if (typeof node[name] === "string" && node[name] !== "")
                        found.push(node[name])
                }
                for (const name of ["name", "description"]) {
                    if (node.Accessible[name] !== "")
                        found.push(node.Accessible[name])
                }
                for (let i = 0; i < node.children.length; ++i)
                    visit(node.children[i])
            }
            visit(item)
            return found
        }
        function test_pageTexts_data() {
            const pairing = { code: "012345", secondsLeft: 300 }
            const manual = "mkdir -p ~/.ssh && chmod 700 ~/.ssh\n"
                + "echo 'THE-PHONE-PUBLIC-KEY' >> ~/.ssh/authorized_keys\n"
                + "chmod 600 ~/.ssh/authorized_keys"
            return [
                { tag: "welcome", component: welcomeComponent, properties: {},
                  texts: ["TarvikMac", "Your computer, ready for Tarvik.", "Continue"] },
                { tag: "what it does", component: explanationComponent, properties: {},
                  texts: ["iPhone", "Computer", "A bridge that never drops.",
                          "TarvikMac creates a resilient connection\nbetween your iPhone and this computer.",
                          "Survives WiFi switches and sleep", "Reconnects automatically",
                          "Back", "Continue"] },
                { tag: "failure card", component: cardComponent, properties: {},
                  texts: ["Try Again", "Ask Claude Code", "Copy to Clipboard"] },
                { tag: "copy button", component: copyComponent, properties: {},
                  texts: ["Copy"] },
                { tag: "pairing", component: pairingComponent, properties: pairing,
                  texts: ["Open Tarvik on your iPhone", "Tap \"Add Mac\"", "Enter this code:",
                          "Expires in 5:00", "Having trouble?", "Try manual setup",
                          "Back to the pairing code", "Manual setup",
                          "In Tarvik, add this computer by hand with these details.",
                          "User name", "Address", "SSH port", "Server port",
                          "Then let the phone's public key in: add it to ~/.ssh/authorized_keys, for example in a terminal:",
                          manual, "Copy the commands"] },
                { tag: "pairing stopped", component: pairingComponent,
                  properties: Object.assign({ isStopped: true, endText: "Pairing timed out." }, pairing),
                  texts: ["Pairing stopped",
                          "Pairing timed out.\nThis computer no longer accepts that pairing code.",
                          "Start Pairing Again", "Back"] },
                { tag: "success", component: successComponent,
                  properties: { deviceName: "P", launchAtLogin: true },
                  texts: ["You're all set!", "Launch at login", "Recommended", "Done"] },
            ]
        }
        function test_pageTexts(data) {
            const page = createTemporaryObject(data.component, root, data.properties)
            const found = textsOf(page)
            for (const text of data.texts)
                verify(found.indexOf(text) >= 0, JSON.stringify(text) + " is not on the page")
        }

        function test_countdown() {
            const page = createTemporaryObject(pairingComponent, root,
                { code: "012345", secondsLeft: 300 })
            const expiry = findChild(page, "expiryText")
            compare(expiry.text, "Expires in 5:00")
            compare(expiry.font.weight, Font.Normal)
            compare(findChild(page, "codeBoxes").children.length, 7) // six boxes and the repeater
            // The page shows the core's count, never its own clock's.
            wait(1300)
            compare(expiry.text, "Expires in 5:00")
            page.secondsLeft = 59
            compare(expiry.text, "Expires in 0:59")
            compare(expiry.font.weight, Font.Medium)
            tryCompare(expiry, "color", OnboardingColors.orange, 2000)
            page.secondsLeft = 0
            compare(expiry.text, "Expires in 0:00")
            page.secondsLeft = 300
            compare(expiry.text, "Expires in 5:00")
        }
    }
}
