pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import TarvikMac.Ui

// One check: its mark (a faint ring, a spinner, a tick or a cross), its
// title and, once passed, what it found.
Row {
    id: row

    required property string title
    required property string message
    // A SystemCheckRun.RowState.
    required property int checkState
    // Whether a passed row shows what it found under its title; the spoken
    // line says it either way.
    property bool showsFound: true

    // Read as one line: the check, where it stands and what it found.
    readonly property string stateWord: checkState === SystemCheckRun.Passed ? SetupSpokenTexts.passed
        : checkState === SystemCheckRun.Failed ? SetupSpokenTexts.failed
        : checkState === SystemCheckRun.Checking ? SetupSpokenTexts.checking
        : SetupSpokenTexts.waiting
    readonly property string spoken: SetupSpokenTexts.checkResult(
        title, stateWord, checkState === SystemCheckRun.Passed ? message : "")
    Accessible.role: Accessible.StaticText
    Accessible.name: spoken

    spacing: 12
    opacity: 0
    x: -16
    Component.onCompleted: { opacity = 1; x = 0 }
    Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.OutQuad } }
    Behavior on x { NumberAnimation { duration: 250; easing.type: Easing.OutQuad } }

    Item {
        anchors.verticalCenter: parent.verticalCenter
        width: 24
        height: 24

        Rectangle {
            anchors.fill: parent
            anchors.margins: 1
            radius: width / 2
            color: "transparent"
            border.width: 2
            border.color: OnboardingColors.textSecondary
            opacity: row.checkState === SystemCheckRun.Pending ? 0.3 : 0
            Behavior on opacity { OnboardingSpring { response: 0.3; dampingFraction: 0.7 } }
        }
        BusyIndicator {
            anchors.centerIn: parent
            width: 24
            height: 24
            padding: 0
            scale: 0.8
            running: row.checkState === SystemCheckRun.Checking
            visible: running
            palette.dark: OnboardingColors.textSecondary
        }
        StateMark {
            shown: row.checkState === SystemCheckRun.Passed
            name: "checkmark.circle.fill"
            color: OnboardingColors.green
        }
        StateMark {
            shown: row.checkState === SystemCheckRun.Failed
            name: "xmark.circle.fill"
            color: OnboardingColors.red
        }
    }

    Column {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            Accessible.ignored: true
            text: row.title
            font.pixelSize: 15
            font.weight: Font.Medium
            color: OnboardingColors.text
        }
        Text {
            Accessible.ignored: true
            id: found
            objectName: "successMessage"
            visible: row.checkState === SystemCheckRun.Passed && row.showsFound
            text: row.message
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: OnboardingColors.textSecondary
            opacity: visible ? 1 : 0
            transform: Translate { y: found.visible ? 0 : -6; Behavior on y { NumberAnimation { duration: 200; easing.type: Easing.OutQuad } } }
            Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }
        }
    }
}
