import QtQuick
import QtQuick.Templates as T

// A switch at the small control size: a 26 × 15 track with a round knob,
// in the palette's highlight colour when on.
T.Switch {
    id: control

    implicitWidth: indicator.implicitWidth
    implicitHeight: indicator.implicitHeight
    padding: 0
    spacing: 0
    focusPolicy: Qt.StrongFocus
    // Return does what Space does, as with a check box.
    Keys.onReturnPressed: pressWithKey()
    Keys.onEnterPressed: pressWithKey()
    // A screen reader's press or toggle, as Space: Qt 6.4's controls do
    // not take them themselves.
    Accessible.onPressAction: pressWithKey()
    Accessible.onToggleAction: pressWithKey()
    function pressWithKey() {
        toggle()
        toggled()
    }

    indicator: Rectangle {
        implicitWidth: 26
        implicitHeight: 15
        radius: height / 2
        color: control.checked ? Look.accent : Look.switchOffTrack
        border.color: control.checked ? Look.accent : Look.switchOffEdge
        opacity: control.pressed ? 0.8 : 1

        FocusFrame {
            shown: control.visualFocus
            controlRadius: parent.radius
        }

        Rectangle {
            width: parent.height - 2
            height: width
            radius: width / 2
            y: 1
            x: control.checked ? parent.width - width - 1 : 1
            color: "#ffffff"
            border.color: Qt.rgba(0, 0, 0, 0.15)

            Behavior on x {
                NumberAnimation {
                    duration: 120
                    easing.type: Easing.InOutQuad
                }
            }
        }
    }
    contentItem: Item {}
}
