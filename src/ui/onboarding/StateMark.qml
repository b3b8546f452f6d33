import QtQuick
import TarvikMac.Ui

// A tick or cross of a check row: grows from nothing while fading in.
SymbolIcon {
    property bool shown: false

    anchors.fill: parent
    scale: shown ? 1 : 0
    opacity: shown ? 1 : 0
    visible: opacity > 0
    Behavior on scale { OnboardingSpring { response: 0.3; dampingFraction: 0.7 } }
    Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }
}
