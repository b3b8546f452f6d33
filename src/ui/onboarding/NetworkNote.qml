import QtQuick
import QtQuick.Layouts
import TarvikMac.Ui

// Under the rows once the network row has passed: what may still keep a
// phone out, the commands that mend it (to copy), and the fix this program
// can carry out with the administrator's password.
Rectangle {
    id: note

    required property string warning
    required property string commands
    property bool canFix: false
    property string fixDescription: ""
    property bool fixing: false
    // Why the last fix was not done.
    property string fixProblem: ""

    signal fixClicked()

    implicitHeight: content.implicitHeight + 24
    radius: 16
    color: OnboardingColors.card

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            SymbolIcon {
                Layout.alignment: Qt.AlignTop
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
                name: "exclamationmark.triangle.fill"
                color: OnboardingColors.yellow
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                objectName: "networkWarning"
                Layout.fillWidth: true
                text: note.warning
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: OnboardingColors.text
            }
        }
        RowLayout {
            visible: note.commands.length > 0
            Layout.fillWidth: true
            spacing: 8
            TextEdit {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                objectName: "networkCommands"
                Layout.fillWidth: true
                readOnly: true
                selectByMouse: true
                text: note.commands
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                font.family: "monospace"
                font.pixelSize: 12
                color: OnboardingColors.textSecondary
            }
            CopyButton {
                objectName: "copyNetworkCommands"
                Layout.alignment: Qt.AlignTop
                value: note.commands
                Accessible.name: SetupSpokenTexts.copyFirewallCommands
            }
        }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            objectName: "networkFixProblem"
            visible: note.fixProblem.length > 0
            Layout.fillWidth: true
            text: note.fixProblem
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: OnboardingColors.text
        }
        FixButton {
            objectName: "networkFixButton"
            visible: note.canFix
            fixing: note.fixing
            description: note.fixDescription
            onClicked: note.fixClicked()
        }
    }
}
