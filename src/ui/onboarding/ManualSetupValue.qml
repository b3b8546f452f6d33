import QtQuick
import QtQuick.Layouts
import TarvikMac.Ui

// One fact of the manual setup: its name, the selectable value and a copy
// button.
RowLayout {
    id: fact

    required property string label
    required property string value

    spacing: 12

    Text {
        Layout.preferredWidth: 96
        text: fact.label
        font.pixelSize: 13
        color: OnboardingColors.textSecondary
    }
    TextEdit {
        objectName: "value"
        Layout.fillWidth: true
        text: fact.value
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        font.pixelSize: 14
        font.weight: Font.Medium
        font.family: "monospace"
        color: OnboardingColors.text
        selectionColor: OnboardingColors.accentColor
        selectedTextColor: OnboardingColors.background
    }
    CopyButton {
        value: fact.value
    }
}
