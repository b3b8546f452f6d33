pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import TarvikMac.Ui

// The phones that can log in: each with its name, fingerprint, pairing date
// and whether its key is still in authorized_keys; rename and remove.
Item {
    id: root

    // A DeviceListModel (or in tests a ListModel with its roles).
    required property QtObject devices
    // Why the list may be incomplete; empty when all is well.
    required property string problem
    // What the last rename or removal said went wrong; set by the owner.
    property string message: ""

    readonly property alias list: list
    readonly property alias confirmation: confirmation

    signal removeRequested(string fingerprint)
    signal renameRequested(string fingerprint, string name)

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 10

        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: SettingsTexts.devicesHeading
            color: Look.text
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }

        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            objectName: "devicesProblem"
            Layout.fillWidth: true
            visible: text !== ""
            text: root.message !== "" ? root.message : root.problem
            color: Look.warningText
            font.pixelSize: 11
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: 6
            color: Look.controlBackground
            border.color: Look.divider
            border.width: 1
            clip: true

            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                objectName: "noDevices"
                anchors.centerIn: parent
                width: parent.width - 40
                visible: list.count === 0
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: SettingsTexts.noDevices
                color: Look.secondaryText
                font.pixelSize: 12
            }

            ListView {
                id: list
                objectName: "deviceList"
                anchors.fill: parent
                model: root.devices
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}

                delegate: DeviceRow {
                    id: row
                    required property int index
                    required property string fingerprint
                    required property string removeQuestion

                    width: ListView.view.width
                    showRule: index < ListView.view.count - 1
                    onRemoveClicked: {
                        confirmation.fingerprint = row.fingerprint
                        confirmation.question = row.removeQuestion
                        confirmation.open()
                    }
                    onRenamed: name => root.renameRequested(row.fingerprint, name)
                }
            }
        }
    }

    Dialog {
        id: confirmation
        objectName: "removeConfirmation"

        property string fingerprint: ""
        property string question: ""

        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(380, root.width - 40)
        modal: true
        title: SettingsTexts.removeTitle
        // Return removes, Escape cancels, Tab goes between the two.
        onOpened: confirmButton.forceActiveFocus(Qt.TabFocusReason)

        function confirm() {
            confirmation.close()
            root.removeRequested(confirmation.fingerprint)
        }

        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            objectName: "removeQuestion"
            width: confirmation.availableWidth
            text: confirmation.question
            color: Look.text
            font.pixelSize: 13
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }

        footer: RowLayout {
            spacing: 8
            Item {
                Layout.fillWidth: true
            }
            Button {
                objectName: "cancelRemove"
                Accessible.onPressAction: clicked()
                text: SettingsTexts.cancelButton
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                Layout.bottomMargin: 12
                onClicked: confirmation.close()
            }
            Button {
                id: confirmButton
                objectName: "confirmRemove"
                Accessible.onPressAction: confirmation.confirm()
                text: SettingsTexts.removeButton
                Layout.rightMargin: 12
                Layout.bottomMargin: 12
                Keys.onReturnPressed: confirmation.confirm()
                Keys.onEnterPressed: confirmation.confirm()
                onClicked: confirmation.confirm()
            }
        }
    }
}
