pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import TarvikMac.Ui

// The first page: the program's icon springs in above a short greeting.
Item {
    id: page

    property real iconScale: 0.8
    property real iconOpacity: 0
    // False while the page is on its way out.
    property bool acceptsKeys: true

    signal continueClicked()

    Behavior on iconScale { OnboardingSpring { response: 0.6; dampingFraction: 0.7 } }
    Behavior on iconOpacity { OnboardingSpring { response: 0.6; dampingFraction: 0.7 } }

    Component.onCompleted: {
        iconScale = 1.0
        iconOpacity = 1.0
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: page.acceptsKeys
        onActivated: page.continueClicked()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 48
        anchors.rightMargin: 48
        spacing: 0

        FlexibleSpace {}
        ApplicationIcon {
            objectName: "welcomeIcon"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 128
            Layout.preferredHeight: 128
            scale: page.iconScale
            opacity: page.iconOpacity
        }
        Gap { size: 32 }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Layout.alignment: Qt.AlignHCenter
            text: OnboardingTexts.programName
            font.pixelSize: 28
            font.weight: Font.DemiBold
            color: OnboardingColors.text
        }
        Gap { size: 12 }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Layout.alignment: Qt.AlignHCenter
            text: OnboardingTexts.tagline
            font.pixelSize: 17
            color: OnboardingColors.textSecondary
        }
        Gap { size: 8 }
        LineSpacedText {
            objectName: "welcomeText"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Layout.alignment: Qt.AlignHCenter
            text: OnboardingTexts.welcome
        }
        FlexibleSpace {}
        OnboardingButton {
            objectName: "continueButton"
            Layout.alignment: Qt.AlignHCenter
            title: OnboardingTexts.continueButton
            onClicked: page.continueClicked()
        }
        Gap { size: 48 }
    }
}
