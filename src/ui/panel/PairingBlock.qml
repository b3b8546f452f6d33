import QtQuick
import QtQuick.Layouts
import TarvikMac.Ui

// The code on screen with the time it has left.
ColumnLayout {
    id: root

    // Both set by the section that shows the block.
    property string pairingCode
    // Whole seconds the code has left, as the core counts them on a clock
    // that never jumps. The core ends the session at 0; the block only
    // shows the figure, so a reopened panel shows what is really left.
    property int secondsLeft
    readonly property int timeRemaining: Math.max(0, secondsLeft)

    signal stopPairing()

    spacing: 12

    RowLayout {
        Layout.fillWidth: true
        Text {
            text: PanelTexts.pairingMode
            Accessible.role: Accessible.StaticText
            Accessible.name: text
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
            Accessible.role: Accessible.StaticText
            Accessible.name: PanelTexts.timeLeft
            Accessible.description: text
            color: root.timeRemaining < 60 ? Look.warningText : Look.secondaryText
            font.pixelSize: 11
            font.family: Look.monospaceFamily
        }
    }

    Row {
        objectName: "codeCells"
        spacing: 6
        // One text, read digit by digit, in place of six cells.
        Accessible.role: Accessible.StaticText
        Accessible.name: PanelTexts.spokenDigits(root.pairingCode)
        Accessible.description: PanelTexts.code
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
                    Accessible.ignored: true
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
        text: PanelTexts.enterCode
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        color: Look.secondaryText
        font.pixelSize: 11
    }

    PlainButton {
        objectName: "stopPairingButton"
        text: PanelTexts.stopPairing
        textColor: Look.secondaryText
        pixelSize: 12
        weight: Font.Medium
        onClicked: root.stopPairing()
    }
}
