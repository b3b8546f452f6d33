import QtQuick
import QtQuick.Layouts
import TarvikMac.Ui

// A horizontal rule with 8 points above and below.
Item {
    implicitHeight: 17
    Layout.fillWidth: true

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        height: 1
        color: Look.divider
    }
}
