import QtQuick

// "Fix" on a card: what it will do is its spoken description; off while a
// fix is under way.
OnboardingButton {
    required property string description
    property bool fixing: false

    enabled: !fixing
    title: OnboardingTexts.fix
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.description: description
    topPadding: 8
    bottomPadding: 8
    leftPadding: 16
    rightPadding: 16
    implicitWidth: Math.max(64, implicitContentWidth) + leftPadding + rightPadding
}
