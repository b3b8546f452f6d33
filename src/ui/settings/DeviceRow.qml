import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import TarvikMac.Ui

// One phone of the Devices tab. Its name turns into a text field for
// renaming; Return keeps the new name, Escape the old one.
Item {
    id: root

    // A row of DeviceListModel: its roles by name.
    required property string name
    required property string displayName
    required property string shortFingerprint
    required property string pairedOn
    required property bool isRecorded
    required property bool isAuthorized
    property bool showRule: true
    readonly property bool editing: nameField.visible

    signal removeClicked()
    signal renamed(string name)

    implicitHeight: Math.max(58, details.implicitHeight + 16)

    function startRename() {
        nameField.text = root.name
        nameField.visible = true
        nameField.forceActiveFocus()
        nameField.selectAll()
    }

    function finishRename(keep) {
        if (!nameField.visible)
            return
        nameField.visible = false
        const name = nameField.text.trim()
        if (keep && name !== "" && name !== root.name)
            root.renamed(name)
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 10

        SymbolIcon {
            name: "iphone"
            color: Look.secondaryText
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
            Layout.alignment: Qt.AlignVCenter
        }

        ColumnLayout {
            id: details
            Layout.fillWidth: true
            spacing: 2

            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                objectName: "deviceName"
                Layout.fillWidth: true
                visible: !nameField.visible
                text: root.displayName
                textFormat: Text.PlainText
                // The whole name, on two lines if need be; a longer one
                // ends in "…" and shows whole under the pointer.
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                maximumLineCount: 2
                elide: Text.ElideRight

                HoverHandler {
                    id: nameHover
                }
                ToolTip.visible: nameHover.hovered
                ToolTip.text: root.displayName
                ToolTip.delay: 500
                color: root.isRecorded ? Look.text : Look.secondaryText
                font.pixelSize: 13
                font.weight: root.isRecorded ? Font.DemiBold : Font.Normal
                font.italic: !root.isRecorded
            }
            TextField {
                id: nameField
                objectName: "nameField"
                Layout.fillWidth: true
                visible: false
                font.pixelSize: 13
                placeholderText: SettingsTexts.namePlaceholder
                Accessible.name: SettingsTexts.nameField
                onAccepted: root.finishRename(true)
                onActiveFocusChanged: if (!activeFocus) root.finishRename(true)
                Keys.onEscapePressed: root.finishRename(false)
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                objectName: "deviceDetails"
                Layout.fillWidth: true
                text: root.shortFingerprint
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Look.secondaryText
                font.pixelSize: 11
                font.family: Look.monospaceFamily
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 5
                StatusDot {
                    Layout.alignment: Qt.AlignVCenter
                    isOn: root.isAuthorized
                }
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    objectName: "deviceAccess"
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                    text: SettingsTexts.deviceAccess(root.isAuthorized, root.isRecorded,
                                                     root.pairedOn)
                    // The date comes from a comment line anyone may edit.
                    textFormat: Text.PlainText
                    color: Look.secondaryText
                    font.pixelSize: 11
                }
            }
        }

        PlainButton {
            objectName: "renameButton"
            text: SettingsTexts.renameButton
            Accessible.name: SettingsTexts.renameDevice(root.displayName)
            textColor: Look.link
            Layout.alignment: Qt.AlignVCenter
            onClicked: root.startRename()
        }
        PlainButton {
            objectName: "removeButton"
            text: SettingsTexts.removeButton
            Accessible.name: SettingsTexts.removeDevice(root.displayName)
            textColor: Look.link
            Layout.alignment: Qt.AlignVCenter
            onClicked: root.removeClicked()
        }
    }

    Rectangle {
        visible: root.showRule
        anchors.bottom: parent.bottom
        x: 12
        width: parent.width - 24
        height: 1
        color: Look.divider
    }
}
