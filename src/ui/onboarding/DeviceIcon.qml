import QtQuick
import TarvikMac.Ui

// A device symbol on a card tile with its caption.
Column {
    id: device

    required property string systemName
    required property string label

    spacing: 8

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 80
        height: 80
        radius: 16
        color: OnboardingColors.card
        SymbolIcon {
            anchors.centerIn: parent
            width: 48
            height: 48
            name: device.systemName
            color: OnboardingColors.text
        }
    }
    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        anchors.horizontalCenter: parent.horizontalCenter
        text: device.label
        font.pixelSize: 13
        font.weight: Font.Medium
        color: OnboardingColors.textSecondary
    }
}
