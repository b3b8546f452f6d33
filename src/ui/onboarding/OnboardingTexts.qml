pragma Singleton
import QtQuick
import TarvikMac.Ui

// The setup window's words, page by page, those for where the program
// lives among them (the system tray, or the TarvikMac window where no tray
// shows its icon), in one place so tests can name them.
QtObject {
    readonly property bool trayShown: SceneActions.trayAvailable

    readonly property string windowTitle: "Setup"
    // The buttons of more than one page.
    readonly property string back: "Back"
    readonly property string continueButton: "Continue"

    // Welcome
    readonly property string programName: "TarvikMac"
    readonly property string tagline: "Your computer, ready for Tarvik."
    readonly property string welcome: trayShown
        ? "This app runs quietly in the system tray,\nkeeping this computer connected to Tarvik on iOS."
        : "This app runs quietly in the TarvikMac window,\nkeeping this computer connected to Tarvik on iOS."

    // What it does
    readonly property string phoneLabel: "iPhone"
    readonly property string computerLabel: "Computer"
    readonly property string bridgeTitle: "A bridge that never drops."
    readonly property string bridge: "TarvikMac creates a resilient connection\nbetween your iPhone and this computer."
    readonly property string runsQuietly: trayShown ? "Runs invisibly in the system tray"
                                                    : "Runs quietly in the TarvikMac window"
    readonly property string survivesSwitches: "Survives WiFi switches and sleep"
    readonly property string reconnects: "Reconnects automatically"

    // The checks
    readonly property string checking: "Checking this computer..."
    readonly property string lookingGood: "Looking good!"
    readonly property string almostThere: "Almost there..."
    // The failure card's repair, beside "Try Again".
    readonly property string fix: "Fix"
    readonly property string tryAgain: "Try Again"
    // The help request to copy, and the tick once it is copied.
    readonly property string askForHelp: "Ask Claude Code"
    readonly property string copyPrompt: "Copy to Clipboard"
    readonly property string promptCopied: "Copied!"

    // Pairing
    readonly property string openTarvik: "Open Tarvik on your iPhone"
    readonly property string tapAdd: "Tap \"Add Mac\""
    readonly property string enterCode: "Enter this code:"
    function expiresIn(time: string): string {
        return "Expires in " + time
    }
    readonly property string pairingStopped: "Pairing stopped"
    readonly property string codeNoLongerAccepted: "This computer no longer accepts that pairing code."
    // Why pairing ended, on the line above.
    function pairingEnded(why: string): string {
        return why + "\n" + codeNoLongerAccepted
    }
    readonly property string startPairingAgain: "Start Pairing Again"
    readonly property string havingTrouble: "Having trouble?"
    readonly property string tryManualSetup: "Try manual setup"
    readonly property string backToCode: "Back to the pairing code"

    // Manual setup
    readonly property string manualSetupTitle: "Manual setup"
    readonly property string addByHand: "In Tarvik, add this computer by hand with these details."
    readonly property string userNameLabel: "User name"
    readonly property string addressLabel: "Address"
    readonly property string sshPortLabel: "SSH port"
    readonly property string serverPortLabel: "Server port"
    readonly property string letTheKeyIn: "Then let the phone's public key in: add it to ~/.ssh/authorized_keys, for example in a terminal:"
    readonly property string keyCommand:
        "mkdir -p ~/.ssh && chmod 700 ~/.ssh\n" +
        "echo 'THE-PHONE-PUBLIC-KEY' >> ~/.ssh/authorized_keys\n" +
        "chmod 600 ~/.ssh/authorized_keys"

    // Success: the phone chose its name; the sentence follows it directly.
    readonly property string allSet: "You're all set!"
    function connected(deviceName: string): string {
        return deviceName + " is now connected to this computer."
    }
    readonly property string livesHere: trayShown ? "TarvikMac lives here"
                                                  : "TarvikMac lives in the TarvikMac window"
    readonly property string launchAtLogin: "Launch at login"
    readonly property string recommended: "Recommended"
    readonly property string done: "Done"
}
