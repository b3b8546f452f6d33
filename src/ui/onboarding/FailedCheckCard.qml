import QtQuick
import QtQuick.Layouts
import TarvikMac.Ui

// What went wrong, the help request to copy, "Fix" where this program can
// repair it, and "Try Again".
Rectangle {
    id: card

    required property string message
    // What to do about it, when there is more to say than the line.
    property string detail: ""
    required property string prompt
    // "Fix" is offered, and what it does (its spoken description).
    property bool canFix: false
    property string fixDescription: ""
    property bool fixing: false
    // Why the last fix was not done.
    property string fixProblem: ""

    signal retryClicked()
    signal fixClicked()

    implicitHeight: content.implicitHeight + 2 * content.anchors.margins
    radius: 16
    color: OnboardingColors.card

    ColumnLayout {
        id: content
        anchors.fill: parent
        // Close-set as the prompt's card inside it, so the page's title and
        // rows stay in view beside the longest card.
        anchors.margins: 10
        spacing: 6

        Row {
            visible: card.message.length > 0
            spacing: 8
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                name: "exclamationmark.triangle.fill"
                color: OnboardingColors.yellow
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                objectName: "failureMessage"
                anchors.verticalCenter: parent.verticalCenter
                text: card.message
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.Medium
                color: OnboardingColors.text
            }
        }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            objectName: "failureDetail"
            visible: card.detail.length > 0
            Layout.fillWidth: true
            text: card.detail
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: OnboardingColors.textSecondary
        }
        AskClaudeCard {
            visible: card.prompt.length > 0
            Layout.fillWidth: true
            prompt: card.prompt
        }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            objectName: "fixProblem"
            visible: card.fixProblem.length > 0
            Layout.fillWidth: true
            text: card.fixProblem
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: OnboardingColors.text
        }
        Row {
            spacing: 16
            FixButton {
                objectName: "fixButton"
                anchors.verticalCenter: parent.verticalCenter
                visible: card.canFix
                fixing: card.fixing
                description: card.fixDescription
                onClicked: card.fixClicked()
            }
            PlainLink {
                objectName: "tryAgainButton"
                anchors.verticalCenter: parent.verticalCenter
                symbol: "arrow.clockwise"
                title: OnboardingTexts.tryAgain
                onClicked: card.retryClicked()
            }
        }
    }
}
