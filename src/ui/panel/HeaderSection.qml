import QtQuick
import QtQuick.Layouts
import TarvikMac.Ui

// The server's state and its switch.
RowLayout {
    id: root

    required property bool isRunning
    required property int port

    // The switch was flipped; the owner decides, and the switch follows
    // isRunning afterwards.
    signal toggled()

    spacing: 8

    StatusDot {
        objectName: "statusDot"
        isOn: root.isRunning
    }
    ColumnLayout {
        spacing: 1
        Text {
            text: PanelTexts.programName
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            color: Look.text
            font.pixelSize: 13
            font.weight: Font.Medium
        }
        Text {
            objectName: "serverState"
            text: root.isRunning ? PanelTexts.runningOnPort(root.port) : PanelTexts.serverOff
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            color: Look.secondaryText
            font.pixelSize: 11
        }
    }
    Item {
        Layout.fillWidth: true
    }
    SmallSwitch {
        id: serverSwitch
        objectName: "serverSwitch"
        Accessible.name: PanelTexts.serverSwitch
        Accessible.description: root.isRunning ? PanelTexts.serverOnDescription
                                               : PanelTexts.serverOffDescription
        // The panel's first stop: Shift+Tab and Up go no further, so
        // they never wrap round onto "Quit TarvikMac".
        Keys.onBacktabPressed: event => event.accepted = true
        Keys.onUpPressed: event => event.accepted = true
        Keys.onDownPressed: nextItemInFocusChain(true).forceActiveFocus()
        checked: root.isRunning
        // The click is a request; the state always comes from isRunning.
        onToggled: {
            checked = Qt.binding(() => root.isRunning)
            root.toggled()
        }
    }
}
