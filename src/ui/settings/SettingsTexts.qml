pragma Singleton
import QtQuick

// The settings window's words: what stands on it, and what its controls
// say to a screen reader beyond that, in one place so tests can name them.
QtObject {
    readonly property string windowTitle: "Settings"
    readonly property string generalTab: "General"
    readonly property string logsTab: "Logs"
    readonly property string devicesTab: "Devices"

    // General: each switch's label is also its name for a screen reader.
    readonly property string serverSection: "Server"
    readonly property string launchAtLoginSwitch: "Launch at login"
    readonly property string autoStartSwitch: "Start server automatically"
    readonly property string portLabel: "Port"
    readonly property string localIPLabel: "Local IP"
    // The section and its row.
    readonly property string status: "Status"
    readonly property string running: "Running"
    readonly property string stopped: "Stopped"
    readonly property string uptimeLabel: "Uptime"
    readonly property string stopServer: "Stop Server"
    readonly property string startServer: "Start Server"
    readonly property string notificationsSection: "Notifications"
    readonly property string notificationsSwitch: "Show notifications"

    // Logs
    readonly property string logsHeading: "Server Logs"
    readonly property string clearButton: "Clear"
    readonly property string copyButton: "Copy"
    readonly property string noLogs: "No logs yet..."
    readonly property string logText: "Server log"

    // Devices
    readonly property string devicesHeading: "Paired Devices"
    readonly property string noDevices: "No paired phones yet. Choose \u201cPair New Device\u201d in the panel to pair one."
    readonly property string namePlaceholder: "Name"
    readonly property string nameField: "New name"
    readonly property string renameButton: "Rename"
    // On each row and in the question that follows it.
    readonly property string removeButton: "Remove"
    readonly property string removeTitle: "Remove Device"
    readonly property string cancelButton: "Cancel"

    // Whether the phone can log in, and when it was paired (or its key added).
    function deviceAccess(isAuthorized: bool, isRecorded: bool, pairedOn: string): string {
        return (isAuthorized ? "Can connect" : "Key not in authorized_keys")
                + " \u00b7 " + (isRecorded ? "Paired " : "Added ") + pairedOn
    }

    // The Devices tab's buttons, one pair per phone.
    function renameDevice(name: string): string {
        return "Rename " + name
    }
    function removeDevice(name: string): string {
        return "Remove " + name
    }
}
