import QtQuick
import QtQuick.Layouts
import TarvikMac.Ui

// "Pair New Device", or the pairing block while pairing mode is on.
ColumnLayout {
    id: root

    required property bool isPairing
    required property string pairingCode
    required property double expiresAtMs
    // The block (and its display timer) exists only while the panel is on
    // screen.
    property bool panelShown: true
    readonly property Item block: blockLoader.item

    signal startPairing()
    signal stopPairing()

    spacing: 8

    MenuRowButton {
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
            expiresAtMs: root.expiresAtMs
            onStopPairing: root.stopPairing()
        }
    }
}
