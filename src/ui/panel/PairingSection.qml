import QtQuick
import QtQuick.Layouts
import TarvikMac.Ui

// "Pair New Device", or the pairing block while pairing mode is on.
ColumnLayout {
    id: root

    required property bool isPairing
    required property string pairingCode
    // Seconds the code has left, from the core.
    required property int secondsLeft
    // The block exists only while the panel is on screen.
    property bool panelShown: true
    readonly property QtObject block: blockLoader.item
    readonly property Item startRow: startPairingRow

    signal startPairing()
    signal stopPairing()

    spacing: 8

    MenuRowButton {
        id: startPairingRow
        objectName: "pairNewDeviceRow"
        visible: !root.isPairing
        title: PanelTexts.pairNewDevice
        icon: "iphone.gen3"
        onClicked: root.startPairing()
    }

    // The block is made each time it comes on screen, so its countdown
    // starts afresh; it takes the code and reports "Stop Pairing" through
    // the loader.
    Loader {
        id: blockLoader
        objectName: "pairingBlockLoader"
        Layout.fillWidth: true
        active: root.isPairing && root.panelShown
        visible: active
        sourceComponent: blockComponent
    }
    Component {
        id: blockComponent
        PairingBlock {}
    }
    Binding {
        when: blockLoader.item !== null
        target: blockLoader.item
        property: "pairingCode"
        value: root.pairingCode
    }
    Binding {
        when: blockLoader.item !== null
        target: blockLoader.item
        property: "secondsLeft"
        value: root.secondsLeft
    }
    Connections {
        target: blockLoader.item
        ignoreUnknownSignals: true
        function onStopPairing() {
            root.stopPairing()
        }
    }
}
