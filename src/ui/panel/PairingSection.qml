import QtQuick
import QtQuick.Layouts
import TarvikMac.Ui

// "Pair New Device", or the pairing block while pairing mode is on.
ColumnLayout {
    id: root

    required property bool isPairing
    required property string pairingCode
    // The block exists only while the panel is on screen, so reopening the
    // panel starts its countdown afresh.
    property bool panelShown: true
    readonly property Item block: blockLoader.item
    readonly property Item startRow: startPairingRow

    signal startPairing()
    signal stopPairing()

    spacing: 8

    MenuRowButton {
        id: startPairingRow
        objectName: "pairNewDeviceRow"
        visible: !root.isPairing
        title: "Pair New Device"
        icon: "iphone.gen3"
        onClicked: root.startPairing()
    }

    Loader {
        id: blockLoader
        objectName: "pairingBlockLoader"
        Layout.fillWidth: true
        active: root.isPairing && root.panelShown
        visible: active
        sourceComponent: PairingBlock {
            pairingCode: root.pairingCode
            onStopPairing: root.stopPairing()
        }
    }
}
