import QtQuick
import TarvikMac.Ui

// One point of the explanation: an accent symbol in a 24-point column, so
// the texts line up, and the text.
Row {
    id: bullet

    required property string icon
    required property string text

    spacing: 12

    Item {
        anchors.verticalCenter: parent.verticalCenter
        width: 24
        height: 16
        SymbolIcon {
            anchors.centerIn: parent
            width: 16
            height: 16
            name: bullet.icon
            color: OnboardingColors.accentColor
        }
    }
    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        anchors.verticalCenter: parent.verticalCenter
        text: bullet.text
        font.pixelSize: 15
        color: OnboardingColors.text
    }
}
