pragma Singleton
import QtQuick

// The panel's words: its titles, and what its controls say to a screen
// reader beyond them, in one place so tests can name them.
QtObject {
    readonly property string programName: "TarvikMac"

    // The server's state beside its switch.
    // String(), not toLocaleString(): a port is never grouped.
    function runningOnPort(port: int): string {
        return "Port " + String(port)
    }
    readonly property string serverOff: "Server off"
    readonly property string serverSwitch: "Tarvik Server"
    readonly property string serverOnDescription: "Running"
    readonly property string serverOffDescription: "Stopped"

    // Pairing
    readonly property string pairNewDevice: "Pair New Device"
    readonly property string pairingMode: "Pairing Mode"
    readonly property string enterCode: "Enter this code in Tarvik on your iPhone"
    readonly property string stopPairing: "Stop Pairing"
    readonly property string code: "Pairing code"
    readonly property string timeLeft: "Time left"

    // Six digits read one by one ("3 6 6 7 0 3"), not as a number.
    function spokenDigits(code: string): string {
        return code.split("").join(" ")
    }

    // The rows below.
    readonly property string setupAssistant: "Setup Assistant..."
    readonly property string settings: "Settings..."
    readonly property string quit: "Quit TarvikMac"
}
