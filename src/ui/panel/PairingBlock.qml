import QtQuick
import QtQuick.Layouts
import TarvikMac.Ui

// The code on screen with its five-minute countdown. The countdown is the
// block's own: it starts at 5:00 each time the block appears.
ColumnLayout {
    id: root

    // Set by the section that shows the block.
    property string pairingCode
    property double timeRemaining: 300
    readonly property bool isCounting: countdown.running

    signal stopPairing()

    function startTimer() {
        timeRemaining = 300
        countdown.start()
    }
    function stopTimer() {
        countdown.stop()
    }
    function tick() {
        if (timeRemaining > 0) {
            timeRemaining -= 1
            return
        }
        stopTimer()
        stopPairing()
    }

    spacing: 12
    Component.onCompleted: startTimer()
    Component.onDestruction: stopTimer()

    Timer {
        id: countdown
        objectName: "countdown"
        interval: 1000
        repeat: true
        onTriggered: root.tick()
    }

    RowLayout {
        Layout.fillWidth: true
        Text {
            text: "Pairing Mode"
            color: Look.secondaryText
            font.pixelSize: 11
            font.weight: Font.Medium
        }
        Item {
            Layout.fillWidth: true
        }
        Text {
            objectName: "countdownText"
            text: TimeFormat.formatTime(root.timeRemaining)
            color: root.timeRemaining < 60 ? Look.orange : Look.secondaryText
            font.pixelSize: 11
            font.family: Look.monospaceFamily
        }
    }

    Row {
        objectName: "codeCells"
        spacing: 6
        Repeater {
            model: root.pairingCode.split("").filter(c => c !== "")
            delegate: Rectangle {
                required property string modelData
                width: 32
                height: 40
                radius: 6
                color: Look.controlBackground
                Text {
                    anchors.centerIn: parent
                    text: parent.modelData
                    color: Look.text
                    font.pixelSize: 20
                    font.weight: Font.Medium
                    font.family: Look.monospaceFamily
                }
            }
        }
    }

    Text {
        text: "Enter this code in Tarvik on your iPhone"
        color: Look.secondaryText
        font.pixelSize: 11
    }

    PlainButton {
        objectName: "stopPairingButton"
        text: "Stop Pairing"
        textColor: Look.secondaryText
        pixelSize: 12
        weight: Font.Medium
        onClicked: {
            root.stopTimer()
            root.stopPairing()
        }
    }
}
