import QtQuick
import QtQuick.Templates as T

// A borderless button: only its text, in the colour the caller gives.
T.AbstractButton {
    id: control

    property color textColor: Look.text
    property int pixelSize: 13
    property int weight: Font.Normal

    implicitWidth: implicitContentWidth
    implicitHeight: implicitContentHeight
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    // A screen reader's press: Qt 6.4's controls do not take it themselves.
    Accessible.onPressAction: clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    FocusFrame {
        shown: control.visualFocus
    }

    contentItem: Text {
        text: control.text
        color: control.textColor
        opacity: control.pressed ? 0.6 : 1
        font.pixelSize: control.pixelSize
        font.weight: control.weight
    }
}
