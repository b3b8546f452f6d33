import QtQuick
import QtQuick.Controls
import TarvikMac.Ui

// Stand-in until the setup pages arrive: the window is never empty.
Item {
    id: root

    required property ServerManager manager
    required property Preferences preferences

    signal closeRequested()

    function restart() {
    }

    Column {
        anchors.centerIn: parent
        spacing: 16

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Welcome to TarvikMac"
            color: Look.text
            font.pixelSize: 22
            font.weight: Font.Bold
        }
        Button {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Finish Setup"
            onClicked: {
                root.preferences.hasCompletedOnboarding = true
                root.closeRequested()
            }
        }
    }
}
