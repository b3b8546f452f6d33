pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import TarvikMac.Ui

// The fourth page: what to do on the phone, the code in large boxes and
// the time it has left. The core decides when a code expires and counts
// the seconds; the page only shows them. No way back from here.
Item {
    id: page

    required property string code
    // Whole seconds the code has left, as the core counts them on a clock
    // that never jumps.
    required property int secondsLeft
    // Pairing ended under the page (too many wrong codes, the server
    // stopped...): no code is shown, only why and a way to start again.
    property bool isStopped: false
    property string endText: ""
    // For the manual setup view.
    property string userName: ""
    property string address: ""
    property int sshPort: 22
    property int serverPort: 2022
    property bool acceptsKeys: true

    readonly property int timeRemaining: Math.max(0, secondsLeft)
    property bool showsManualSetup: false

    signal resumeClicked()

    readonly property bool waitingShown: !isStopped

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 48
        anchors.rightMargin: 48
        spacing: 0

        FlexibleSpace {}
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: page.showsManualSetup
                                    ? manual.implicitHeight
                                    : Math.max(waiting.implicitHeight, stopped.implicitHeight)

            ColumnLayout {
                id: waiting
                objectName: "waitingContent"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: page.waitingShown && !page.showsManualSetup
                spacing: 0

                Row {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 48
                    Column {
                        spacing: 12
                        Rectangle {
                            width: 80
                            height: 100
                            radius: 12
                            color: OnboardingColors.card
                            SymbolIcon {
                                anchors.centerIn: parent
                                width: 48
                                height: 48
                                name: "iphone"
                                color: OnboardingColors.text
                            }
                        }
                        WaitingIndicator { anchors.horizontalCenter: parent.horizontalCenter }
                    }
                    Column {
                        spacing: 16
                        InstructionStep { number: 1; text: OnboardingTexts.openTarvik }
                        InstructionStep { number: 2; text: OnboardingTexts.tapAdd }
                        InstructionStep { number: 3; text: OnboardingTexts.enterCode }
                        Row {
                            objectName: "codeBoxes"
                            spacing: 12
                            // One text, read digit by digit, for six boxes.
                            Accessible.role: Accessible.StaticText
                            Accessible.name: SetupSpokenTexts.spokenDigits(page.code)
                            Accessible.description: SetupSpokenTexts.code
                            Repeater {
                                model: page.code.split("")
                                Rectangle {
                                    required property string modelData
                                    width: 48
                                    height: 56
                                    radius: 8
                                    color: OnboardingColors.card
                                    Text {
                                        Accessible.ignored: true
                                        anchors.centerIn: parent
                                        text: parent.modelData
                                        font.pixelSize: 32
                                        font.weight: Font.Medium
                                        font.family: "monospace"
                                        color: OnboardingColors.text
                                    }
                                }
                            }
                        }
                    }
                }
                Gap { size: 32 }
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    id: expiry
                    objectName: "expiryText"
                    readonly property bool isEnding: page.timeRemaining < 60
                    Layout.alignment: Qt.AlignHCenter
                    text: OnboardingTexts.expiresIn(TimeFormat.formatTime(page.timeRemaining))
                    font.pixelSize: 13
                    font.weight: isEnding ? Font.Medium : Font.Normal
                    color: isEnding ? OnboardingColors.orange : OnboardingColors.textSecondary
                    Behavior on color { ColorAnimation { duration: 350; easing.type: Easing.InOutQuad } }
                }
            }

            ColumnLayout {
                id: stopped
                objectName: "stoppedContent"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: page.isStopped && !page.showsManualSetup
                spacing: 0
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Layout.alignment: Qt.AlignHCenter
                    text: OnboardingTexts.pairingStopped
                    font.pixelSize: 24
                    font.weight: Font.DemiBold
                    color: OnboardingColors.text
                }
                Gap { size: 12 }
                LineSpacedText {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    objectName: "pairingEndText"
                    Layout.alignment: Qt.AlignHCenter
                    text: OnboardingTexts.pairingEnded(page.endText)
                }
                Gap { size: 24 }
                OnboardingButton {
                    objectName: "resumeButton"
                    Layout.alignment: Qt.AlignHCenter
                    title: OnboardingTexts.startPairingAgain
                    onClicked: page.resumeClicked()
                }
            }

            ManualSetupView {
                id: manual
                objectName: "manualSetup"
                anchors.horizontalCenter: parent.horizontalCenter
                width: parent.width
                visible: page.showsManualSetup
                userName: page.userName
                address: page.address
                sshPort: page.sshPort
                serverPort: page.serverPort
                onDoneClicked: page.showsManualSetup = false
            }
        }
        FlexibleSpace {}
        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 48
            Layout.rightMargin: 48
            Layout.preferredHeight: 1
            color: Qt.rgba(OnboardingColors.textSecondary.r, OnboardingColors.textSecondary.g, OnboardingColors.textSecondary.b, 0.25)
        }
        Row {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 16
            Layout.bottomMargin: 16
            spacing: 6
            visible: !page.showsManualSetup
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                anchors.verticalCenter: parent.verticalCenter
                text: OnboardingTexts.havingTrouble
                font.pixelSize: 13
                color: OnboardingColors.textSecondary
            }
            PlainLink {
                objectName: "manualSetupButton"
                anchors.verticalCenter: parent.verticalCenter
                title: OnboardingTexts.tryManualSetup
                pixelSize: 13
                // The link hides as the view shows: the focus goes to the
                // view, so the next Tab reaches its first copy button.
                onClicked: {
                    page.showsManualSetup = true
                    manual.forceActiveFocus()
                }
            }
        }
        Row {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 16
            Layout.bottomMargin: 16
            visible: page.showsManualSetup
            PlainLink {
                objectName: "backToCodeButton"
                title: page.isStopped ? OnboardingTexts.back : OnboardingTexts.backToCode
                pixelSize: 13
                onClicked: {
                    page.showsManualSetup = false
                    page.forceActiveFocus()
                }
            }
        }
        Gap { size: 24 }
    }
}
