import QtQuick
import TarvikMac.Ui

// Centred secondary text, 15 points, with 4 points between its lines.
Text {
    font.pixelSize: 15
    color: OnboardingColors.textSecondary
    horizontalAlignment: Text.AlignHCenter
    lineHeightMode: Text.FixedHeight
    lineHeight: fontMetrics.height + 4

    FontMetrics {
        id: fontMetrics
        font.pixelSize: 15
    }
}
