import QtQuick
import QtQuick.Templates as T
import TarvikMac.Ui

// The setup window's button: an inverted block (primary) or a card block
// (secondary), at least 120 points of title room, corners of 8 points.
T.AbstractButton {
    id: button

    enum Style { Primary, Secondary }

    required property string title
    property int style: OnboardingButton.Primary

    readonly property bool isPrimary: style === OnboardingButton.Primary

    leftPadding: 24
    rightPadding: 24
    topPadding: 12
    bottomPadding: 12
    implicitWidth: Math.max(120, implicitContentWidth) + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    focusPolicy: Qt.StrongFocus
    // The plain-button look: no hover effect, a dimmed press.
    opacity: pressed ? 0.7 : 1.0
    text: title
    // A screen reader's press: Qt 6.4's controls do not take it themselves.
    Accessible.onPressAction: button.clicked()
    // Return presses it too, as Space does.
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    FocusRing {
        control: button
    }

    contentItem: Text {
        text: button.title
        font.pixelSize: 15
        font.weight: Font.Medium
        color: button.isPrimary ? OnboardingColors.background : OnboardingColors.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        radius: 8
        color: button.isPrimary ? OnboardingColors.text : OnboardingColors.card
    }
}
