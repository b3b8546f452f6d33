pragma ComponentBehavior: Bound
import QtQuick
import TarvikMac.Ui

// Four dots and a chevron; once shown, a pulse runs through the dots from
// left to right for as long as the page stays.
Row {
    id: arrow

    property bool isAnimating: false

    spacing: 6
    Component.onCompleted: isAnimating = true

    Repeater {
        model: 4
        Rectangle {
            id: dot
            required property int index
            objectName: "arrowDot" + index
            anchors.verticalCenter: parent.verticalCenter
            width: 6
            height: 6
            radius: 3
            color: OnboardingColors.accentColor
            opacity: 0.3

            SequentialAnimation {
                running: arrow.isAnimating
                PauseAnimation { duration: 150 * dot.index }
                SequentialAnimation {
                    loops: Animation.Infinite
                    NumberAnimation { target: dot; property: "opacity"; from: 0.3; to: 1.0; duration: 400; easing.type: Easing.InOutQuad }
                    NumberAnimation { target: dot; property: "opacity"; from: 1.0; to: 0.3; duration: 400; easing.type: Easing.InOutQuad }
                }
            }
        }
    }
    SymbolIcon {
        anchors.verticalCenter: parent.verticalCenter
        width: 12
        height: 12
        name: "chevron.right"
        color: OnboardingColors.accentColor
    }
}
