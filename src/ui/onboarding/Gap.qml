import QtQuick
import QtQuick.Layouts
import TarvikMac.Ui

// A fixed vertical gap in a page's column.
Item {
    required property real size
    Layout.preferredHeight: size
    Layout.minimumHeight: size
    Layout.maximumHeight: size
    Layout.fillWidth: true
}
