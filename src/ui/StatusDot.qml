import QtQuick

// The 8-point running/stopped light of the panel and the settings window.
Rectangle {
    required property bool isOn

    implicitWidth: 8
    implicitHeight: 8
    radius: 4
    color: isOn ? Look.green : Look.gray
}
