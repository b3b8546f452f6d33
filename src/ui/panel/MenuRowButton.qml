import QtQuick
import QtQuick.Layouts
import TarvikMac.Ui

// One clickable row of the panel. The hover highlight reaches 8 points past
// the panel's content edge on each side while the title stays aligned.
Item {
    id: root

    required property string title
    // A symbol name; no icon when empty.
    property string icon: ""
    property bool isHovered: hover.containsMouse
    // The hover's fill; the keyboard's focus has a ring of its own, so a
    // row under the pointer and the row in focus are told apart.
    readonly property bool isLit: isHovered
    readonly property bool hasKeyFocus: activeFocus
    // The panel's last row: Tab and Down stop here rather than wrap round.
    property bool isLast: false

    signal clicked()

    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.focusable: true
    Accessible.focused: activeFocus
    Accessible.onPressAction: root.clicked()

    activeFocusOnTab: true
    Keys.onTabPressed: event => event.accepted = root.isLast
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    Keys.onSpacePressed: root.clicked()
    Keys.onDownPressed: {
        if (!root.isLast)
            nextItemInFocusChain(true).forceActiveFocus()
    }
    Keys.onUpPressed: nextItemInFocusChain(false).forceActiveFocus()

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight + 12
    Layout.fillWidth: true

    Rectangle {
        id: highlight
        x: -8
        width: root.width + 16
        height: root.height
        radius: 4
        color: root.isLit ? Look.hoverFill : "transparent"

        FocusFrame {
            objectName: "rowFocus"
            anchors.margins: 0
            shown: root.hasKeyFocus
            controlRadius: parent.radius
        }
    }

    RowLayout {
        id: label
        x: 0
        width: root.width
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        Item {
            visible: root.icon !== ""
            implicitWidth: 16
            implicitHeight: 16
            SymbolIcon {
                anchors.centerIn: parent
                width: 13
                height: 13
                name: root.icon
                color: Look.secondaryText
            }
        }
        Text {
            objectName: "rowTitle"
            text: root.title
            color: Look.text
            font.pixelSize: 13
        }
        Item {
            Layout.fillWidth: true
        }
    }

    MouseArea {
        id: hover
        x: highlight.x
        width: highlight.width
        height: highlight.height
        hoverEnabled: true
        onClicked: root.clicked()
    }
}
