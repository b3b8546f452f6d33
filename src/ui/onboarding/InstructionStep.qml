import QtQuick
import TarvikMac.Ui

// A numbered instruction: the number on a disc of the text colour.
Row {
    id: step

    required property int number
    required property string text

    spacing: 12

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: 24
        height: 24
        radius: 12
        color: OnboardingColors.text
        Text {
            Accessible.ignored: true
            anchors.centerIn: parent
            text: step.number
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: OnboardingColors.background
        }
    }
    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        anchors.verticalCenter: parent.verticalCenter
        text: step.text
        font.pixelSize: 15
        color: OnboardingColors.text
    }
}
