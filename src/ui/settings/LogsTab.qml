import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import TarvikMac.Ui

// The in-memory server log: selectable, monospaced, following new output
// while the view is at its end (as a terminal does): a user who scrolled up
// to read stays where they are until they scroll back down.
// New output is added to the text in place (and the cut front removed)
// rather than replacing the whole text, so a fast-writing server costs a
// small layout per chunk, not a full one; and it is taken at most every
// 100 ms (every two seconds while it turns over whole between looks), so
// a flood of lines costs a few updates a second. A hidden tab does no
// work: it catches up when shown.
Item {
    id: root

    required property string logs

    readonly property alias flickable: scroller
    readonly property alias logText: logText

    signal clearRequested()
    signal copyRequested()

    // What the text area holds; follows `logs`.
    property string shownLogs: ""
    property bool ready: false

    function followLogs() {
        const next = root.logs
        const previous = root.shownLogs
        if (next === previous)
            return
        let turnedOver = false
        if (previous === "" || next === "") {
            logText.text = next
        } else if (next.startsWith(previous)) {
            logText.insert(logText.length, next.substring(previous.length))
        } else {
            // The window was cut at its front: find where the kept part of
            // the old text begins, drop what is before, add the rest.
            const probe = next.substring(0, Math.min(64, next.length))
            const start = previous.indexOf(probe)
            const kept = start < 0 ? 0 : previous.length - start
            if (start >= 0 && previous.substring(start) === next.substring(0, kept)) {
                logText.remove(0, start)
                logText.insert(logText.length, next.substring(kept))
            } else {
                logText.text = next
                turnedOver = true
            }
        }
        // A log that turned over whole since the last look is too fast to
        // read: look again in two seconds rather than lay out all of it
        // ten times a second.
        batch.interval = turnedOver ? 2000 : 100
        root.shownLogs = next
        if (root.ready && root.following)
            scrollToEnd(turnedOver)
    }

    // Whether new output scrolls the view: until the user moves it away
    // from the end, and again once they bring it back there.
    property bool following: true
    // Set while the tab moves the view itself, so only the user's moves
    // decide `following`.
    property bool movingItself: false
    function noteUserScroll() {
        if (root.movingItself || scrollAnimation.running || !root.ready)
            return
        root.following = scroller.contentY >= root.endOfText() - 2
    }
    function moveTo(y) {
        root.movingItself = true
        scroller.contentY = y
        root.movingItself = false
    }

    // A scroll asked for before the area has its size waits for it: the
    // end measured then is not the end once the text is laid out.
    property bool scrollPending: false

    // The top of the last screenful: where the view shows the newest lines.
    function endOfText() {
        return Math.max(0, scroller.contentHeight - scroller.height)
    }

    function scrollToEnd(jump) {
        if (scroller.height <= 0 || scroller.width <= 0) {
            root.scrollPending = true
            return
        }
        root.scrollPending = false
        const end = root.endOfText()
        // Output that comes faster than the glide would keep it gliding,
        // and drawing, all the time: then it jumps.
        if (jump || scrollAnimation.running) {
            scrollAnimation.stop()
            root.moveTo(end)
            return
        }
        scrollAnimation.to = end
        scrollAnimation.start()
    }

    // The text was laid out again (new width, new lines, a cut) or the
    // area resized: a glide under way, or a scroll still waiting, goes to
    // the new end; otherwise the view stays where it is, inside the text.
    function keepInBounds() {
        if (root.scrollPending || scrollAnimation.running) {
            scrollToEnd(true)
            return
        }
        const end = root.endOfText()
        if (scroller.contentY > end)
            root.moveTo(end)
    }

    // A change after a quiet spell shows at once, and so does a cleared
    // log; those that follow within 100 ms are taken together when the
    // time is up.
    property bool changedMeanwhile: false
    onLogsChanged: {
        if (!root.visible)
            return
        if (batch.running && root.logs !== "") {
            root.changedMeanwhile = true
            return
        }
        followLogs()
        batch.start()
    }
    onVisibleChanged: {
        if (root.visible) {
            followLogs()
            return
        }
        // A batch begun before the tab was hidden (Qt 6.8 builds a stack's
        // pages visible, then hides them) must not hold back what it shows
        // when it comes back: it catches up then anyway.
        batch.stop()
        root.changedMeanwhile = false
    }
    Timer {
        id: batch
        interval: 100
        onTriggered: {
            if (!root.changedMeanwhile)
                return
            root.changedMeanwhile = false
            root.followLogs()
            batch.start()
        }
    }
    Component.onCompleted: {
        logText.text = root.logs
        root.shownLogs = root.logs
        root.ready = true
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: SettingsTexts.logsHeading
                color: Look.text
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            Item {
                Layout.fillWidth: true
            }
            PlainButton {
                objectName: "clearButton"
                text: SettingsTexts.clearButton
                textColor: Look.secondaryText
                onClicked: root.clearRequested()
            }
            PlainButton {
                objectName: "copyButton"
                text: SettingsTexts.copyButton
                textColor: Look.link
                onClicked: root.copyRequested()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: 6
            color: Look.textBackground
            border.color: logText.activeFocus ? Look.focusRing : Look.divider
            border.width: logText.activeFocus ? 2 : 1
            clip: true

            Flickable {
                id: scroller
                objectName: "logScroller"
                anchors.fill: parent
                contentWidth: width
                contentHeight: Math.max(logText.implicitHeight, placeholder.implicitHeight)
                boundsBehavior: Flickable.StopAtBounds
                onContentHeightChanged: root.keepInBounds()
                onContentYChanged: root.noteUserScroll()
                onHeightChanged: root.keepInBounds()
                ScrollBar.vertical: ScrollBar {
                    policy: ScrollBar.AlwaysOn
                }

                TextEdit {
                    id: logText
                    objectName: "logText"
                    activeFocusOnTab: true
                    Accessible.role: Accessible.EditableText
                    Accessible.name: SettingsTexts.logText
                    Accessible.readOnly: true
                    width: scroller.width
                    padding: 12
                    visible: root.shownLogs !== ""
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    // At spaces where a line has them, anywhere in one that has none.
                    wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                    color: Look.text
                    selectionColor: Look.accent
                    font.pixelSize: 11
                    font.family: Look.monospaceFamily
                }
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    id: placeholder
                    objectName: "logsPlaceholder"
                    width: scroller.width
                    padding: 12
                    visible: root.shownLogs === ""
                    text: SettingsTexts.noLogs
                    color: Look.secondaryText
                    font.pixelSize: 11
                    font.family: Look.monospaceFamily
                }
            }
        }
    }

    NumberAnimation {
        id: scrollAnimation
        target: scroller
        property: "contentY"
        duration: 200
        easing.type: Easing.InOutQuad
    }
}
