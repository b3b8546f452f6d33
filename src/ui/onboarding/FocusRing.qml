import QtQuick
import QtQuick.Templates as T
import TarvikMac.Ui

// The outline a control shows while it has the keyboard's focus, so Tab
// and Space never press a button nobody saw chosen.
Rectangle {
    required property T.AbstractButton control
    property real controlRadius: 8

    anchors.fill: parent
    anchors.margins: -3
    z: 10
    visible: control.visualFocus
    color: "transparent"
    radius: controlRadius + 3
    border.width: 2
    border.color: OnboardingColors.accentColor
}
