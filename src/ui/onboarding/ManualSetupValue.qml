import QtQuick
import QtQuick.Layouts
import TarvikMac.Ui

// One fact of the manual setup: its name, the selectable value and a copy
// button.
RowLayout {
    id: fact

    required property string label
    required property string value
    // What its copy button says to a screen reader ("Copy user name").
    required property string copyName

    spacing: 12

    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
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
        Accessible.role: Accessible.EditableText
        Accessible.name: fact.label
        Accessible.description: fact.value
        Accessible.readOnly: true
    }
    CopyButton {
        value: fact.value
        Accessible.name: fact.copyName
    }
}
