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
    // Scrolls so the whole failure card shows; back to the top without one.
    function revealFailure() {
        revealCard.stop()
        revealCard.to = checkRun.hasFailure ? Math.max(0, body.implicitHeight - scroller.height) : 0
        revealCard.start()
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

    // The four rows and a failure card are taller than the window: the
    // middle scrolls, and a failure brings its card into view. The buttons
    // stay where they are.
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

            FlexibleSpace {}
            Text {
                id: title
                objectName: "checkTitle"
                Layout.alignment: Qt.AlignHCenter
                text: checkRun.allPassed ? "Looking good!"
                                         : checkRun.hasFailure ? "Almost there..." : "Checking your Mac..."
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
            Gap { size: 40 }
            Column {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 360
                Layout.maximumWidth: 360
                spacing: 16
                Repeater {
                    model: checkRun
                    CheckRow {
                        required property string name
                        required property string successMessage
                        title: name
                        message: successMessage
                    }
                }
            }
            Gap { size: 32 }
            Item {
                Layout.fillWidth: true
                implicitHeight: failure.implicitHeight
                visible: checkRun.hasFailure
                onImplicitHeightChanged: page.revealFailure()
                onVisibleChanged: page.revealFailure()
                FailedCheckCard {
                    id: failure
                    width: parent.width
                    message: checkRun.failedMessage
                    detail: checkRun.failedDetail
                    prompt: checkRun.failedPrompt
                    onRetryClicked: checkRun.restartChecks()
                    opacity: checkRun.hasFailure ? 1 : 0
                    y: checkRun.hasFailure ? 0 : 24
                    Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.OutQuad } }
                    Behavior on y { NumberAnimation { duration: 300; easing.type: Easing.OutQuad } }
                }
            }
            FlexibleSpace {}
            // Keeps a scrolled card off the buttons.
            Gap { size: 16 }
        }
    }

    Row {
        id: buttons
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 48
        spacing: 12
        OnboardingButton {
            objectName: "backButton"
            visible: !checkRun.allPassed
            title: "Back"
            style: OnboardingButton.Secondary
            onClicked: page.backClicked()
        }
        OnboardingButton {
            objectName: "continueButton"
            visible: checkRun.allPassed
            title: "Continue"
            onClicked: page.allPassed()
        }
    }
}
