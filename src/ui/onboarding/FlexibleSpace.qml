import QtQuick
import QtQuick.Layouts
import TarvikMac.Ui

// Space that takes what a page's column has left.
Item {
    Layout.fillHeight: true
    Layout.fillWidth: true
}
