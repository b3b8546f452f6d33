import QtQuick

// The outline a control of the panel or the settings window shows while
// the keyboard is on it: a ring, unlike the hover's fill, so the row the
// pointer rests on and the one Space would press are told apart.
Rectangle {
    property bool shown: false
    property real controlRadius: 4

    anchors.fill: parent
    anchors.margins: -2
    z: 10
    visible: shown
    color: "transparent"
    radius: controlRadius + 2
    border.width: 2
    border.color: Look.focusRing
}
