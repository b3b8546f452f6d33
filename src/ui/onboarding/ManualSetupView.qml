pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import TarvikMac.Ui

// Everything needed to connect by hand: the login, the address, both ports
// and how to let the phone's key in. Every value can be selected or copied.
ColumnLayout {
    id: view

    required property string userName
    required property string address
    required property int sshPort
    required property int serverPort

    readonly property string keyCommand: OnboardingTexts.keyCommand

    signal doneClicked()

    spacing: 10

    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Layout.alignment: Qt.AlignHCenter
        text: OnboardingTexts.manualSetupTitle
        font.pixelSize: 17
        font.weight: Font.DemiBold
        color: OnboardingColors.text
    }
    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Layout.alignment: Qt.AlignHCenter
        text: OnboardingTexts.addByHand
        font.pixelSize: 13
        color: OnboardingColors.textSecondary
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: facts.implicitHeight + 24
        radius: 12
        color: OnboardingColors.card

        ColumnLayout {
            id: facts
            anchors.fill: parent
            anchors.margins: 12
            spacing: 6

            ManualSetupValue { Layout.fillWidth: true; label: OnboardingTexts.userNameLabel; copyName: SetupSpokenTexts.copyUserName; value: view.userName; objectName: "userNameValue" }
            ManualSetupValue { Layout.fillWidth: true; label: OnboardingTexts.addressLabel; copyName: SetupSpokenTexts.copyAddress; value: view.address; objectName: "addressValue" }
            ManualSetupValue { Layout.fillWidth: true; label: OnboardingTexts.sshPortLabel; copyName: SetupSpokenTexts.copySshPort; value: String(view.sshPort); objectName: "sshPortValue" }
            ManualSetupValue { Layout.fillWidth: true; label: OnboardingTexts.serverPortLabel; copyName: SetupSpokenTexts.copyServerPort; value: String(view.serverPort); objectName: "serverPortValue" }
        }
    }

    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Layout.fillWidth: true
        text: OnboardingTexts.letTheKeyIn
        wrapMode: Text.WordWrap
        font.pixelSize: 13
        color: OnboardingColors.textSecondary
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: Math.max(command.implicitHeight, copyCommand.implicitHeight) + 16
        radius: 8
        color: OnboardingColors.card

        TextEdit {
            id: command
            objectName: "keyCommand"
            anchors.left: parent.left
            anchors.right: copyCommand.left
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 10
            anchors.rightMargin: 8
            text: view.keyCommand
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
            font.pixelSize: 12
            font.family: "monospace"
            color: OnboardingColors.text
            selectionColor: OnboardingColors.accentColor
            selectedTextColor: OnboardingColors.background
            Accessible.role: Accessible.EditableText
            Accessible.name: text
            Accessible.readOnly: true
        }
        CopyButton {
            id: copyCommand
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            value: view.keyCommand
            Accessible.name: SetupSpokenTexts.copyKeyCommand
        }
    }
}
