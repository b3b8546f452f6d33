import QtQuick
import QtQuick.Layouts
import TarvikMac.Ui

// A labelled row of a grouped form: the label at the leading edge, the
// value at the trailing edge.
Item {
    id: root

    property string label: ""
    default property alias value: valueSlot.data
    property bool showRule: true

    Layout.fillWidth: true
    implicitHeight: Math.max(28, Math.max(labelText.implicitHeight, valueSlot.implicitHeight) + 14)

    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        id: labelText
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        text: root.label
        color: Look.text
        font.pixelSize: 13
    }
    Row {
        id: valueSlot
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
    }
    Rectangle {
        visible: root.showRule
        anchors.bottom: parent.bottom
        x: 10
        width: parent.width - 20
        height: 1
        color: Look.divider
    }
}
