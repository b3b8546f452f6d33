import QtQuick
import QtQuick.Templates as T
import TarvikMac.Ui

// A small button that copies one value and shows a tick for a moment.
T.AbstractButton {
    id: button

    FocusRing {
        control: button
        controlRadius: 6
    }

    required property string value
    property bool copied: false

    implicitWidth: 26
    implicitHeight: 26
    opacity: pressed ? 0.6 : 1.0
    text: SetupSpokenTexts.copy
    // A screen reader's press: Qt 6.4's controls do not take it themselves.
    Accessible.onPressAction: button.clicked()
    // Return presses it too, as Space does.
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()
    Accessible.description: copied ? SetupSpokenTexts.copied : ""
    onClicked: {
        Clipboard.setText(value)
        copied = true
        reset.restart()
    }

    Timer {
        id: reset
        interval: 2000
        onTriggered: button.copied = false
    }

    background: Rectangle {
        radius: 6
        color: Qt.rgba(OnboardingColors.accentColor.r, OnboardingColors.accentColor.g, OnboardingColors.accentColor.b, 0.1)
    }
    contentItem: Item {
        SymbolIcon {
            anchors.centerIn: parent
            width: 13
            height: 13
            name: button.copied ? "checkmark" : "doc.on.doc"
            color: button.copied ? OnboardingColors.green : OnboardingColors.accentColor
        }
    }
}
