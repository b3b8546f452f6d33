pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import TarvikMac.Ui

// The second page: what the program does for the phone, in one picture and
// three points.
Item {
    id: page

    property bool acceptsKeys: true

    signal continueClicked()
    signal backClicked()

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: page.acceptsKeys
        onActivated: page.continueClicked()
    }
    Shortcut {
        sequence: "Escape"
        enabled: page.acceptsKeys
        onActivated: page.backClicked()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 48
        anchors.rightMargin: 48
        spacing: 0

        FlexibleSpace {}
        Row {
            Layout.alignment: Qt.AlignHCenter
            spacing: 32
            DeviceIcon { anchors.verticalCenter: parent.verticalCenter; systemName: "iphone"; label: OnboardingTexts.phoneLabel }
            ConnectionArrow { anchors.verticalCenter: parent.verticalCenter }
            DeviceIcon { anchors.verticalCenter: parent.verticalCenter; systemName: "desktopcomputer"; label: OnboardingTexts.computerLabel }
        }
        Gap { size: 40 }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Layout.alignment: Qt.AlignHCenter
            text: OnboardingTexts.bridgeTitle
            font.pixelSize: 24
            font.weight: Font.DemiBold
            color: OnboardingColors.text
        }
        Gap { size: 16 }
        LineSpacedText {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Layout.alignment: Qt.AlignHCenter
            text: OnboardingTexts.bridge
        }
        Gap { size: 32 }
        Column {
            Layout.alignment: Qt.AlignHCenter
            spacing: 12
            FeatureBullet { icon: "wifi"; text: OnboardingTexts.survivesSwitches }
            FeatureBullet { icon: "arrow.clockwise"; text: OnboardingTexts.reconnects }
            FeatureBullet { objectName: "whereBullet"; icon: "menubar.rectangle"; text: OnboardingTexts.runsQuietly }
        }
        FlexibleSpace {}
        Row {
            Layout.alignment: Qt.AlignHCenter
            spacing: 12
            OnboardingButton {
                objectName: "backButton"
                title: OnboardingTexts.back
                style: OnboardingButton.Secondary
                onClicked: page.backClicked()
            }
            OnboardingButton {
                objectName: "continueButton"
                title: OnboardingTexts.continueButton
                onClicked: page.continueClicked()
            }
        }
        Gap { size: 48 }
    }
}
