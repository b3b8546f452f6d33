pragma Singleton
import QtQuick

// The setup window's words for this computer and where the program lives,
// in one place so tests can name them and no page calls it anything else.
QtObject {
    // Welcome
    readonly property string tagline: "Your computer, ready for Tarvik."
    readonly property string welcome: "This app runs quietly in the system tray,\nkeeping this computer connected to Tarvik on iOS."

    // What it does
    readonly property string computerLabel: "Computer"
    readonly property string bridge: "TarvikMac creates a resilient connection\nbetween your iPhone and this computer."
    readonly property string runsInTray: "Runs invisibly in the system tray"

    // The checks
    readonly property string checking: "Checking this computer..."

    // Pairing
    readonly property string codeNoLongerAccepted: "This computer no longer accepts that pairing code."
    readonly property string addByHand: "In Tarvik, add this computer by hand with these details."

    // Success: the phone chose its name; the sentence follows it directly.
    function connected(deviceName: string): string {
        return deviceName + " is now connected to this computer."
    }
}
