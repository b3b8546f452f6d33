pragma Singleton
import QtQuick

// What the settings window's controls say to a screen reader, beyond what
// is written on them.
QtObject {
    readonly property string autoStartSwitch: "Start server automatically"
    readonly property string notificationsSwitch: "Show notifications"
    readonly property string launchAtLoginSwitch: "Launch at login"
    readonly property string logText: "Server log"
    readonly property string nameField: "New name"

    // The Devices tab's buttons, one pair per phone.
    function renameDevice(name: string): string {
        return "Rename " + name
    }
    function removeDevice(name: string): string {
        return "Remove " + name
    }
}
