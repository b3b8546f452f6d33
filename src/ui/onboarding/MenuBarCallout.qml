import QtQuick
import TarvikMac.Ui

// Where the program lives: a strip of a desktop panel with the tray icon
// marked, an arrow pointing at it and a caption; without a tray, the caption
// alone.
Rectangle {
    id: callout

    implicitWidth: 360
    implicitHeight: content.implicitHeight + 48
    radius: 16
    color: Qt.rgba(OnboardingColors.card.r, OnboardingColors.card.g, OnboardingColors.card.b, 0.5)

    Column {
        id: content
        anchors.centerIn: parent
        width: callout.width - 48
        spacing: 12

        Item {
            width: parent.width
            height: strip.height
            visible: OnboardingTexts.trayShown
            Rectangle {
                id: strip
                objectName: "panelStrip"
                anchors.right: parent.right
                width: icons.implicitWidth + 32
                height: icons.implicitHeight + 16
                radius: 8
                color: OnboardingColors.card
                Row {
                    id: icons
                    anchors.centerIn: parent
                    spacing: 16
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 14; height: 14
                        name: "wifi"
                        color: OnboardingColors.textSecondary
                    }
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16; height: 16
                        name: "battery.100"
                        color: OnboardingColors.textSecondary
                    }
                    Rectangle {
                        id: marked
                        anchors.verticalCenter: parent.verticalCenter
                        width: 14 + 8
                        height: 14 + 8
                        radius: 4
                        color: "transparent"
                        border.width: 2
                        border.color: OnboardingColors.accentColor
                        SymbolIcon {
                            anchors.centerIn: parent
                            width: 14; height: 14
                            name: "terminal.fill"
                            color: OnboardingColors.accentColor
                        }
                    }
                }
            }
        }
        Item {
            width: parent.width
            height: 20
            visible: OnboardingTexts.trayShown
            SymbolIcon {
                objectName: "calloutArrow"
                // Under the marked icon, pointing up at it.
                x: strip.x + icons.x + marked.x + (marked.width - width) / 2
                width: 20; height: 20
                name: "arrow.up"
                color: OnboardingColors.accentColor
            }
        }
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            id: caption
            objectName: "calloutCaption"
            anchors.horizontalCenter: parent.horizontalCenter
            text: OnboardingTexts.livesHere
            font.pixelSize: 14
            font.weight: Font.Medium
            color: OnboardingColors.text
        }
    }
}
