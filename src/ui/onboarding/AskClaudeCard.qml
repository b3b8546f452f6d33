pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import TarvikMac.Ui

// A help request ready to paste into Claude Code: a preview and a copy
// button that says "Copied!" for two seconds.
Rectangle {
    id: card

    required property string prompt
    property bool copied: false

    signal copiedPrompt()

    function copyPrompt() {
        Clipboard.setText(card.prompt)
        card.copied = true
        card.copiedPrompt()
        // Each copy has its own reset; an earlier one still ends on time.
        resetComponent.createObject(card)
    }

    implicitHeight: content.implicitHeight + 20
    radius: 12
    color: OnboardingColors.card
    border.width: 1
    border.color: Qt.rgba(OnboardingColors.purple.r, OnboardingColors.purple.g, OnboardingColors.purple.b, 0.2)

    Component {
        id: resetComponent
        Timer {
            id: resetTimer
            interval: 2000
            running: true
            onTriggered: { card.copied = false; resetTimer.destroy() }
        }
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 10
        spacing: 6

        Row {
            spacing: 6
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                name: "sparkles"
                color: OnboardingColors.purple
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                anchors.verticalCenter: parent.verticalCenter
                text: OnboardingTexts.askForHelp
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: OnboardingColors.text
            }
        }
        // The title, a blank line, the system line and "...": each line
        // on one line of its own, cut at the card's edge; the rest is on
        // the clipboard.
        Column {
            id: preview
            objectName: "promptPreview"
            Layout.fillWidth: true
            readonly property string text: OnboardingFormat.promptPreview(card.prompt)
            readonly property int lineCount: previewLines.count
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Repeater {
                id: previewLines
                model: preview.text.split("\n")
                Text {
                    required property string modelData
                    objectName: "previewLine"
                    Accessible.ignored: true
                    width: preview.width
                    text: modelData
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.family: "monospace"
                    color: OnboardingColors.textSecondary
                    elide: Text.ElideRight
                }
            }
        }
        T.AbstractButton {
            id: copyButton

            FocusRing {
                control: copyButton
            }
            objectName: "copyButton"
            Layout.fillWidth: true
            topPadding: 8
            bottomPadding: 8
            implicitHeight: implicitContentHeight + topPadding + bottomPadding
            opacity: pressed ? 0.7 : 1.0
            text: card.copied ? OnboardingTexts.promptCopied : OnboardingTexts.copyPrompt
            onClicked: card.copyPrompt()
            Accessible.onPressAction: card.copyPrompt()
            Keys.onReturnPressed: card.copyPrompt()
            Keys.onEnterPressed: card.copyPrompt()

            readonly property color tone: card.copied ? OnboardingColors.green : OnboardingColors.accentColor

            background: Rectangle {
                radius: 8
                color: Qt.rgba(copyButton.tone.r, copyButton.tone.g, copyButton.tone.b, 0.1)
            }
            contentItem: Item {
                implicitHeight: children[0].implicitHeight
                Row {
                    anchors.centerIn: parent
                    spacing: 6
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 12
                        height: 12
                        name: card.copied ? "checkmark" : "doc.on.doc"
                        color: copyButton.tone
                    }
                    Text {
                        Accessible.ignored: true
                        objectName: "copyLabel"
                        anchors.verticalCenter: parent.verticalCenter
                        text: copyButton.text
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: copyButton.tone
                    }
                }
            }
        }
    }
}
