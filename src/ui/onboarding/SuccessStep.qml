pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import TarvikMac.Ui

// The last page: the phone is paired, this is where the program lives,
// start it at login, "Done".
Item {
    id: page

    required property string deviceName
    required property bool launchAtLogin
    // Why the login entry could not follow the box; empty when it did.
    property string launchAtLoginError: ""
    property real checkmarkScale: 0.5
    property real checkmarkOpacity: 0
    property bool acceptsKeys: true

    signal launchAtLoginToggled(bool enabled)
    signal doneClicked()

    Behavior on checkmarkScale { OnboardingSpring { response: 0.5; dampingFraction: 0.6 } }
    Behavior on checkmarkOpacity { OnboardingSpring { response: 0.5; dampingFraction: 0.6 } }
    Component.onCompleted: {
        checkmarkScale = 1.0
        checkmarkOpacity = 1.0
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: page.acceptsKeys
        onActivated: page.doneClicked()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 48
        anchors.rightMargin: 48
        spacing: 0

        FlexibleSpace {}
        SymbolIcon {
            objectName: "checkmark"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 80
            Layout.preferredHeight: 80
            name: "checkmark.circle.fill"
            color: OnboardingColors.green
            scale: page.checkmarkScale
            opacity: page.checkmarkOpacity
        }
        // The page is taller than the window at the full gaps: these three
        // give up 32 points so nothing touches the edges.
        Gap { size: 24 }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Layout.alignment: Qt.AlignHCenter
            text: OnboardingTexts.allSet
            font.pixelSize: 28
            font.weight: Font.DemiBold
            color: OnboardingColors.text
        }
        Gap { size: 16 }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            objectName: "connectedText"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: parent.width
            // The phone chose its name: shown as it is, on one line, and
            // cut in the middle so the sentence's end stays.
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideMiddle
            text: OnboardingTexts.connected(page.deviceName)
            font.pixelSize: 15
            color: OnboardingColors.textSecondary
        }
        Gap { size: 24 }
        MenuBarCallout { Layout.fillWidth: true }
        FlexibleSpace {}
        CheckBox {
            id: launchBox
            objectName: "launchAtLoginBox"
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 16
            checked: page.launchAtLogin
            spacing: 8
            padding: 0
            text: OnboardingTexts.launchAtLogin
            Accessible.name: text
            Accessible.description: SetupSpokenTexts.launchAtLoginDescription
            onToggled: page.launchAtLoginToggled(checked)
            // A screen reader's press or toggle, as Space: Qt 6.4's check
            // box does not take them itself.
            Accessible.onPressAction: flip()
            Accessible.onToggleAction: flip()
            function flip() {
                toggle()
                toggled()
            }

            FocusRing {
                control: launchBox
                controlRadius: 4
            }

            indicator: Rectangle {
                x: launchBox.leftPadding
                y: (launchBox.height - height) / 2
                width: 16
                height: 16
                radius: 4
                color: launchBox.checked ? OnboardingColors.accentColor : "transparent"
                border.width: launchBox.checked ? 0 : 1.5
                border.color: OnboardingColors.textSecondary
                SymbolIcon {
                    anchors.centerIn: parent
                    width: 11
                    height: 11
                    visible: launchBox.checked
                    name: "checkmark"
                    color: OnboardingColors.background
                }
            }
            contentItem: Row {
                leftPadding: launchBox.indicator.width + launchBox.spacing
                spacing: 6
                Text {
                    Accessible.ignored: true
                    anchors.verticalCenter: parent.verticalCenter
                    text: launchBox.text
                    font.pixelSize: 14
                    color: OnboardingColors.text
                }
                Text {
                    Accessible.ignored: true
                    anchors.verticalCenter: parent.verticalCenter
                    text: OnboardingTexts.recommended
                    font.pixelSize: 12
                    color: OnboardingColors.textSecondary
                }
            }
        }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            objectName: "launchAtLoginError"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 480
            Layout.bottomMargin: 12
            visible: text !== ""
            text: page.launchAtLoginError
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 12
            color: OnboardingColors.red
        }
        OnboardingButton {
            objectName: "doneButton"
            Layout.alignment: Qt.AlignHCenter
            title: OnboardingTexts.done
            onClicked: page.doneClicked()
        }
        Gap { size: 48 }
    }
}
