import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import TarvikMac.Ui

// The server's configuration and state, with the start/stop button.
Item {
    id: root

    required property bool isRunning
    required property int port
    required property string localIP
    required property double uptime
    required property bool autoStartServer
    // Why the last start failed, as a sentence; empty when it did not.
    required property string startFailure
    required property bool showNotifications
    // The login autostart entry is there; why it could not be changed.
    required property bool launchAtLogin
    property string launchAtLoginError: ""
    // Why settings are not being kept; empty when they are.
    required property string saveError

    signal autoStartServerToggled(bool enabled)
    signal showNotificationsToggled(bool enabled)
    signal launchAtLoginToggled(bool enabled)
    signal startServer()
    signal stopServer()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        // Close enough that every row fits the fixed window.
        spacing: 16

        FormSection {
            title: SettingsTexts.serverSection

            // When TarvikMac itself starts; the switch below is its server.
            FormRow {
                label: SettingsTexts.launchAtLoginSwitch
                SmallSwitch {
                    objectName: "launchAtLoginSwitch"
                    Accessible.name: SettingsTexts.launchAtLoginSwitch
                    anchors.verticalCenter: parent.verticalCenter
                    checked: root.launchAtLogin
                    // Shows the entry, not the click: bound again after
                    // each toggle, so a write that failed moves it back.
                    onToggled: {
                        root.launchAtLoginToggled(checked)
                        checked = Qt.binding(() => root.launchAtLogin)
                    }
                }
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                objectName: "launchAtLoginError"
                visible: root.launchAtLoginError !== ""
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                text: root.launchAtLoginError
                textFormat: Text.PlainText
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                color: Look.errorText
                font.pixelSize: 11
            }
            FormRow {
                label: SettingsTexts.autoStartSwitch
                SmallSwitch {
                    objectName: "autoStartSwitch"
                    Accessible.name: SettingsTexts.autoStartSwitch
                    anchors.verticalCenter: parent.verticalCenter
                    checked: root.autoStartServer
                    onToggled: root.autoStartServerToggled(checked)
                }
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                objectName: "saveErrorText"
                visible: root.saveError !== ""
                Layout.fillWidth: true
                topPadding: 6
                bottomPadding: 6
                leftPadding: 12
                rightPadding: 12
                text: root.saveError
                textFormat: Text.PlainText
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                maximumLineCount: 3
                elide: Text.ElideRight
                color: Look.errorText
                font.pixelSize: 11
            }
            FormRow {
                label: SettingsTexts.portLabel
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    objectName: "portValue"
                    text: String(root.port)
                    color: Look.secondaryText
                    font.pixelSize: 13
                }
            }
            FormRow {
                label: SettingsTexts.localIPLabel
                showRule: false
                TextEdit {
                    objectName: "localIPValue"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    text: root.localIP
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    color: Look.secondaryText
                    selectionColor: Look.accent
                    font.pixelSize: 13
                }
            }
        }

        FormSection {
            title: SettingsTexts.status

            FormRow {
                label: SettingsTexts.status
                StatusDot {
                    objectName: "statusDot"
                    anchors.verticalCenter: parent.verticalCenter
                    isOn: root.isRunning
                }
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    objectName: "statusText"
                    text: root.isRunning ? SettingsTexts.running : SettingsTexts.stopped
                    color: Look.secondaryText
                    font.pixelSize: 13
                }
            }
            FormRow {
                objectName: "uptimeRow"
                label: SettingsTexts.uptimeLabel
                visible: root.isRunning
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    objectName: "uptimeValue"
                    text: TimeFormat.formatUptime(root.uptime)
                    color: Look.secondaryText
                    font.pixelSize: 13
                }
            }
            FormRow {
                showRule: false
                Button {
                    objectName: "serverButton"
                    Accessible.onPressAction: clicked()
                    text: root.isRunning ? SettingsTexts.stopServer : SettingsTexts.startServer
                    onClicked: {
                        if (root.isRunning)
                            root.stopServer()
                        else
                            root.startServer()
                    }
                }
            }
            // Where the user clicked, not only in the Logs tab.
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                objectName: "startFailureText"
                visible: root.startFailure.length > 0
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                text: root.startFailure
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Look.secondaryText
                font.pixelSize: 12
            }
        }

        FormSection {
            title: SettingsTexts.notificationsSection

            FormRow {
                label: SettingsTexts.notificationsSwitch
                showRule: false
                SmallSwitch {
                    objectName: "notificationsSwitch"
                    Accessible.name: SettingsTexts.notificationsSwitch
                    anchors.verticalCenter: parent.verticalCenter
                    checked: root.showNotifications
                    onToggled: root.showNotificationsToggled(checked)
                }
            }
        }

        Item {
            Layout.fillHeight: true
        }
    }
}
