import QtQuick
import QtQuick.Layouts
import TarvikMac.Ui

// One section of a grouped form: its header above a rounded group whose
// rows are divided by thin rules.
ColumnLayout {
    id: root

    required property string title
    default property alias rows: group.data

    spacing: 6
    Layout.fillWidth: true

    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        text: root.title
        color: Look.secondaryText
        font.pixelSize: 11
        font.weight: Font.DemiBold
        leftPadding: 8
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: group.implicitHeight
        radius: 6
        color: Look.controlBackground
        border.color: Look.divider
        border.width: 1

        ColumnLayout {
            id: group
            width: parent.width
            spacing: 0
        }
    }
}
