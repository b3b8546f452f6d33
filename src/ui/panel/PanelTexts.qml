pragma Singleton
import QtQuick

// What the panel's controls say to a screen reader, beyond their titles.
QtObject {
    readonly property string serverSwitch: "Tarvik Server"
    readonly property string serverOnDescription: "Running"
    readonly property string serverOffDescription: "Stopped"
    readonly property string code: "Pairing code"
    readonly property string timeLeft: "Time left"

    // Six digits read one by one ("3 6 6 7 0 3"), not as a number.
    function spokenDigits(code: string): string {
        return code.split("").join(" ")
    }
}
