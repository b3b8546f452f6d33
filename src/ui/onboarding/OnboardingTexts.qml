pragma Singleton
import QtQuick
import TarvikMac.Ui

// The setup window's words for this computer and for where the program
// lives (the system tray, or the TarvikMac window where no tray shows its
// icon), in one place so tests can name them.
QtObject {
    readonly property bool trayShown: SceneActions.trayAvailable

    // Welcome
    readonly property string tagline: "Your computer, ready for Tarvik."
    readonly property string welcome: trayShown
        ? "This app runs quietly in the system tray,\nkeeping this computer connected to Tarvik on iOS."
        : "This app runs quietly in the TarvikMac window,\nkeeping this computer connected to Tarvik on iOS."

    // What it does
    readonly property string computerLabel: "Computer"
    readonly property string bridge: "TarvikMac creates a resilient connection\nbetween your iPhone and this computer."
    readonly property string runsQuietly: trayShown ? "Runs invisibly in the system tray"
                                                    : "Runs quietly in the TarvikMac window"

    // The checks
    readonly property string checking: "Checking this computer..."
    // The failure card's repair, beside "Try Again".
    readonly property string fix: "Fix"

    // Pairing
    readonly property string codeNoLongerAccepted: "This computer no longer accepts that pairing code."
    readonly property string addByHand: "In Tarvik, add this computer by hand with these details."

    // Success: the phone chose its name; the sentence follows it directly.
    function connected(deviceName: string): string {
        return deviceName + " is now connected to this computer."
    }
    readonly property string livesHere: trayShown ? "TarvikMac lives here"
                                                  : "TarvikMac lives in the TarvikMac window"
}
