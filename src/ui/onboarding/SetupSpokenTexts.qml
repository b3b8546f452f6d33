pragma Singleton
import QtQuick

// What the setup window's controls say to a screen reader, beyond what is
// written on them.
QtObject {
    readonly property string code: "Pairing code"
    // A copy button's name where its place gives it no other.
    readonly property string copy: "Copy"
    readonly property string copyUserName: "Copy user name"
    readonly property string copyAddress: "Copy address"
    readonly property string copySshPort: "Copy SSH port"
    readonly property string copyServerPort: "Copy server port"
    readonly property string copyKeyCommand: "Copy the commands"
    readonly property string copyFirewallCommands: "Copy the commands for the network"
    readonly property string copied: "Copied"
    readonly property string launchAtLoginDescription: "Recommended"

    // Six digits read one by one ("3 6 6 7 0 3"), not as a number.
    function spokenDigits(code: string): string {
        return code.split("").join(" ")
    }

    // A check row as it is read: its name, then where it stands.
    readonly property string waiting: "waiting"
    readonly property string checking: "checking"
    readonly property string passed: "passed"
    readonly property string failed: "failed"
    function checkResult(name: string, state: string, found: string): string {
        return found === "" ? name + ": " + state : name + ": " + state + ", " + found
    }
    // The last check that ended, then the failure's message.
    function progressWithFailure(lastCheck: string, failure: string): string {
        return lastCheck + ". " + failure
    }
}
