pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import TarvikMac.Ui

// The third page: four checks one after another, a failure card at the
// first failure, "Continue" once all passed.
Item {
    id: page

    required property ServerManager manager
    property bool acceptsKeys: true
    readonly property alias run: checkRun

    signal allPassed()
    signal backClicked()

    // Leaving the page ends its run at once, before any server start.
    function stop() { checkRun.stop() }
    // A failure shows the title, every row and the whole card together: the
    // gaps close up while a card is on the page, and passed rows keep their
    // titles only. Should the card still not fit, the middle scrolls: from
    // the title, with a margin above it, to the card's end, with a margin
    // above the buttons; the page scrolls as far as the card's end needs,
    // never past the card's own top.
    readonly property bool compact: checkRun.hasFailure || cardSlot.visible || networkNote.visible
    readonly property int scrollMargin: 16
    function revealFailure() {
        revealCard.stop()
        // Where the card (or the note) starts; nothing to show without one.
        let shownTop = -1
        if (checkRun.hasFailure)
            shownTop = cardSlot.y
        else if (networkNote.visible)
            shownTop = networkNote.y
        const overflow = Math.max(0, body.implicitHeight - scroller.height)
        revealCard.to = shownTop < 0 ? 0 : Math.min(overflow, Math.max(0, shownTop - page.scrollMargin))
        revealCard.start()
    }
    // A control reached with Tab comes into view, margins and all.
    function revealFocus() {
        const item = page.Window.activeFocusItem
        let inside = false
        for (let p = item ? item.parent : null; p && !inside; p = p.parent)
            inside = p === body
        if (!inside)
            return
        const r = item.mapToItem(body, 0, 0, item.width, item.height)
        const top = Math.max(0, r.y - page.scrollMargin)
        const bottom = Math.min(scroller.contentHeight, r.y + r.height + page.scrollMargin)
        let to = scroller.contentY
        if (bottom > to + scroller.height)
            to = bottom - scroller.height
        if (top < to)
            to = top
        if (to === scroller.contentY)
            return
        revealCard.stop()
        revealCard.to = to
        revealCard.start()
    }
    Connections {
        target: page.Window.window
        function onActiveFocusItemChanged() { page.revealFocus() }
    }

    // What the card shows, kept while it slides away after "Try Again".
    property string cardMessage: ""
    property string cardDetail: ""
    property string cardPrompt: ""
    // Read when the run reports, so the card's texts outlive its failure.
    Connections {
        target: checkRun
        function onProgressChanged() {
            if (!checkRun.hasFailure)
                return
            page.cardMessage = checkRun.failedMessage
            page.cardDetail = checkRun.failedDetail
            page.cardPrompt = checkRun.failedPrompt
        }
    }

    // What a screen reader says as each check ends: the last row that
    // finished, and the failure's message. A status item whose name
    // changes is what Qt 6.4 offers in place of an announcement.
    property string announcement: ""
    function announceProgress() {
        let said = ""
        for (let i = 0; i < rows.count; ++i) {
            const row = rows.itemAt(i) as CheckRow
            if (row && (row.checkState === SystemCheckRun.Passed
                        || row.checkState === SystemCheckRun.Failed))
                said = row.spoken
        }
        page.announcement = checkRun.hasFailure && checkRun.failedMessage !== ""
            ? SetupSpokenTexts.progressWithFailure(said, checkRun.failedMessage) : said
    }
    // After the rows have taken the run's new states.
    Connections {
        target: checkRun
        function onProgressChanged() { announceLater.restart() }
    }
    Timer {
        id: announceLater
        interval: 0
        onTriggered: page.announceProgress()
    }
    Item {
        objectName: "checkAnnouncement"
        width: 1
        height: 1
        Accessible.role: Accessible.StatusBar
        Accessible.name: page.announcement
    }

    SystemCheckRun {
        id: checkRun
        manager: page.manager
    }
    Component.onCompleted: checkRun.start()
    Component.onDestruction: checkRun.stop()

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: page.acceptsKeys && checkRun.allPassed
        onActivated: page.allPassed()
    }

    // The middle scrolls only if a card should outgrow the window; the
    // buttons stay where they are.
    Flickable {
        id: scroller
        objectName: "checkScroller"
        anchors.top: parent.top
        anchors.bottom: buttons.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 48
        anchors.rightMargin: 48
        contentWidth: width
        contentHeight: Math.max(height, body.implicitHeight)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        onHeightChanged: if (checkRun.hasFailure || networkNote.visible) page.revealFailure()
        ScrollIndicator.vertical: ScrollIndicator {}

        NumberAnimation on contentY {
            id: revealCard
            running: false
            duration: 300
            easing.type: Easing.OutQuad
        }

        ColumnLayout {
            id: body
            width: scroller.width
            height: scroller.contentHeight
            spacing: 0
            // The rows close up under a card.
            onImplicitHeightChanged: if (checkRun.hasFailure || networkNote.visible) page.revealFailure()

            // The title's margin, kept when the middle scrolls.
            FlexibleSpace { Layout.minimumHeight: page.scrollMargin }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                id: title
                objectName: "checkTitle"
                Layout.alignment: Qt.AlignHCenter
                text: checkRun.allPassed ? OnboardingTexts.lookingGood
                                         : checkRun.hasFailure ? OnboardingTexts.almostThere : OnboardingTexts.checking
                font.pixelSize: 24
                font.weight: Font.DemiBold
                color: OnboardingColors.text
                Behavior on text {
                    SequentialAnimation {
                        NumberAnimation { target: title; property: "opacity"; to: 0; duration: 120; easing.type: Easing.InOutQuad }
                        PropertyAction {}
                        NumberAnimation { target: title; property: "opacity"; to: 1; duration: 230; easing.type: Easing.InOutQuad }
                    }
                }
            }
            Gap {
                size: page.compact ? 8 : 40
                Behavior on size { NumberAnimation { duration: 300; easing.type: Easing.OutQuad } }
            }
            Column {
                objectName: "checkRows"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 360
                Layout.maximumWidth: 360
                spacing: page.compact ? 2 : 16
                Behavior on spacing { NumberAnimation { duration: 300; easing.type: Easing.OutQuad } }
                Repeater {
                    id: rows
                    model: checkRun
                    CheckRow {
                        required property int index
                        required property string name
                        required property string successMessage
                        objectName: "checkRow" + index
                        title: name
                        message: successMessage
                        showsFound: !checkRun.hasFailure
                    }
                }
            }
            Gap {
                size: page.compact ? 8 : 32
                Behavior on size { NumberAnimation { duration: 300; easing.type: Easing.OutQuad } }
            }
            Item {
                id: cardSlot
                Layout.fillWidth: true
                implicitHeight: failure.implicitHeight
                // Stays while the card slides back out.
                visible: checkRun.hasFailure || failure.opacity > 0
                onImplicitHeightChanged: page.revealFailure()
                onVisibleChanged: page.revealFailure()
                FailedCheckCard {
                    id: failure
                    objectName: "failureCard"
                    width: parent.width
                    enabled: checkRun.hasFailure
                    message: page.cardMessage
                    detail: page.cardDetail
                    prompt: page.cardPrompt
                    canFix: checkRun.canFix
                    fixDescription: checkRun.fixDescription
                    fixing: checkRun.isFixing
                    fixProblem: checkRun.fixProblem
                    onRetryClicked: checkRun.restartChecks()
                    onFixClicked: checkRun.fix()
                    opacity: checkRun.hasFailure ? 1 : 0
                    y: checkRun.hasFailure ? 0 : 24
                    Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.OutQuad } }
                    Behavior on y { NumberAnimation { duration: 300; easing.type: Easing.OutQuad } }
                }
            }
            NetworkNote {
                id: networkNote
                objectName: "networkNote"
                Layout.fillWidth: true
                onVisibleChanged: page.revealFailure()
                onImplicitHeightChanged: if (visible) page.revealFailure()
                visible: checkRun.networkWarning.length > 0 && !checkRun.hasFailure
                warning: checkRun.networkWarning
                commands: checkRun.networkCommands
                canFix: checkRun.canFixNetwork
                fixDescription: checkRun.networkFixDescription
                fixing: checkRun.isFixingNetwork
                fixProblem: checkRun.networkFixProblem
                onFixClicked: checkRun.fixNetwork()
            }
            FlexibleSpace {}
            // Keeps a scrolled card's end off the buttons.
            Gap { size: page.scrollMargin }
        }
    }

    Row {
        id: buttons
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: page.compact ? 12 : 48
        Behavior on anchors.bottomMargin { NumberAnimation { duration: 300; easing.type: Easing.OutQuad } }
        spacing: 12
        OnboardingButton {
            objectName: "backButton"
            visible: !checkRun.allPassed
            title: OnboardingTexts.back
            style: OnboardingButton.Secondary
            onClicked: page.backClicked()
        }
        OnboardingButton {
            objectName: "continueButton"
            visible: checkRun.allPassed
            title: OnboardingTexts.continueButton
            onClicked: page.allPassed()
        }
    }
}
