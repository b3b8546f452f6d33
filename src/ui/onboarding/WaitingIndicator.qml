pragma ComponentBehavior: Bound
import QtQuick
import TarvikMac.Ui

// Three dots that fade to 30 % and back, one after another.
Row {
    id: indicator

    property bool isAnimating: false

    spacing: 4
    Component.onCompleted: isAnimating = true

    Repeater {
        model: 3
        Rectangle {
            id: dot
            required property int index
            objectName: "waitingDot" + index
            width: 8
            height: 8
            radius: 4
            color: OnboardingColors.accentColor
            opacity: 1.0

            SequentialAnimation {
                running: indicator.isAnimating
                PauseAnimation { duration: 200 * dot.index }
                SequentialAnimation {
                    loops: Animation.Infinite
                    NumberAnimation { target: dot; property: "opacity"; from: 1.0; to: 0.3; duration: 600; easing.type: Easing.InOutQuad }
                    NumberAnimation { target: dot; property: "opacity"; from: 0.3; to: 1.0; duration: 600; easing.type: Easing.InOutQuad }
                }
            }
        }
    }
}
