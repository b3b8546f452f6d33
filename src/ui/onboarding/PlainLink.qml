import QtQuick
import QtQuick.Templates as T
import TarvikMac.Ui

// A borderless accent link: an optional symbol and a title.
T.AbstractButton {
    id: link

    FocusRing {
        control: link
        controlRadius: 4
    }

    required property string title
    property string symbol: ""
    property int pixelSize: 14

    implicitWidth: implicitContentWidth
    implicitHeight: implicitContentHeight
    opacity: pressed ? 0.6 : 1.0
    text: title
    // A screen reader's press: Qt 6.4's controls do not take it themselves.
    Accessible.onPressAction: link.clicked()
    // Return presses it too, as Space does.
    Keys.onReturnPressed: link.clicked()
    Keys.onEnterPressed: link.clicked()

    contentItem: Row {
        spacing: 4
        SymbolIcon {
            visible: link.symbol.length > 0
            anchors.verticalCenter: parent.verticalCenter
            width: link.pixelSize
            height: link.pixelSize
            name: link.symbol
            color: OnboardingColors.accentColor
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: link.title
            font.pixelSize: link.pixelSize
            font.weight: Font.Medium
            color: OnboardingColors.accentColor
        }
    }
}
