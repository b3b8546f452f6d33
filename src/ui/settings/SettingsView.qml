import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import TarvikMac.Ui

// The settings window's content: General, Logs and Devices.
Item {
    id: root

    required property ServerManager manager
    required property Preferences preferences

    readonly property alias tabBar: tabBar
    readonly property alias generalTab: generalTab
    readonly property alias logsTab: logsTab
    readonly property alias devicesTab: devicesTab
    readonly property alias launchAtLoginSetting: launchAtLoginSetting

    implicitWidth: 500
    implicitHeight: 400

    // The manager keeps no ticking timer: the figure is read again each
    // second, and only while the General tab shows it.
    property double shownUptime: manager.uptime

    Timer {
        interval: 1000
        repeat: true
        running: root.visible && generalTab.visible && root.manager.isRunning
        onTriggered: root.shownUptime = root.manager.uptime
    }
    Connections {
        target: root.manager
        function onUptimeChanged() {
            root.shownUptime = root.manager.uptime
        }
    }

    LaunchAtLoginSetting {
        id: launchAtLoginSetting
        preferences: root.preferences
    }
    // The window shown again (it is kept while closed): read the entry.
    onVisibleChanged: if (visible) launchAtLoginSetting.refresh()

    // Not followed while another tab shows: a busy log then costs nothing.
    LogThrottle {
        id: logThrottle
        source: root.manager
        active: logsTab.visible
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TabBar {
            id: tabBar
            objectName: "tabBar"
            Layout.fillWidth: true
            currentIndex: 0

            TabButton {
                text: SettingsTexts.generalTab
                icon.source: "image://symbol/gear"
                icon.width: 16
                icon.height: 16
                icon.cache: false
                // A screen reader's press: Qt 6.4's tab does not take it.
                Accessible.onPressAction: tabBar.currentIndex = TabBar.index
                FocusFrame {
                    anchors.margins: 2
                    shown: parent.visualFocus
                }
            }
            TabButton {
                text: SettingsTexts.logsTab
                icon.source: "image://symbol/doc.text"
                icon.width: 16
                icon.height: 16
                icon.cache: false
                // A screen reader's press: Qt 6.4's tab does not take it.
                Accessible.onPressAction: tabBar.currentIndex = TabBar.index
                FocusFrame {
                    anchors.margins: 2
                    shown: parent.visualFocus
                }
            }
            TabButton {
                text: SettingsTexts.devicesTab
                icon.source: "image://symbol/iphone"
                icon.width: 16
                icon.height: 16
                icon.cache: false
                // A screen reader's press: Qt 6.4's tab does not take it.
                Accessible.onPressAction: tabBar.currentIndex = TabBar.index
                FocusFrame {
                    anchors.margins: 2
                    shown: parent.visualFocus
                }
            }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabBar.currentIndex

            GeneralTab {
                id: generalTab
                isRunning: root.manager.isRunning
                port: root.manager.port
                localIP: root.manager.pairing.localIP
                uptime: root.shownUptime
                autoStartServer: root.preferences.autoStartServer
                startFailure: root.manager.startFailureMessage
                saveError: root.preferences.saveError
                onAutoStartServerToggled: enabled => root.preferences.autoStartServer = enabled
                showNotifications: root.preferences.showNotifications
                onShowNotificationsToggled: enabled => root.preferences.showNotifications = enabled
                launchAtLogin: launchAtLoginSetting.enabled
                launchAtLoginError: launchAtLoginSetting.error
                onLaunchAtLoginToggled: enabled => launchAtLoginSetting.setEnabled(enabled)
                // The entry as it is now: another program or the setup
                // window may have changed it.
                onVisibleChanged: if (visible) launchAtLoginSetting.refresh()
                onStartServer: root.manager.startServer()
                onStopServer: root.manager.stopServer()
            }
            LogsTab {
                id: logsTab
                logs: logThrottle.logs
                onClearRequested: root.manager.clearLogs()
                onCopyRequested: Clipboard.setText(root.manager.logs)
            }
            DevicesTab {
                id: devicesTab
                devices: root.manager.pairedDevices.model
                problem: root.manager.pairedDevices.problem
                onRemoveRequested: fingerprint => devicesTab.message
                                   = root.manager.pairedDevices.removeDevice(fingerprint).notice
                onRenameRequested: (fingerprint, name) => devicesTab.message
                                   = root.manager.pairedDevices.renameDevice(fingerprint, name)
                // authorized_keys may have been edited by hand meanwhile.
                onVisibleChanged: {
                    if (visible) {
                        devicesTab.message = ""
                        root.manager.pairedDevices.refresh()
                    }
                }
            }
        }
    }
}
