#pragma once

#include <QString>
#include <QStringList>

// The desktop program's console lines and tray menu texts, in one place so
// tests can name them.
namespace DesktopTexts {

// Tray menu
inline QString runningOnPort(qint64 port) {
    return QStringLiteral("Running on port %1").arg(port);
}
inline QString serverOff() {
    return QStringLiteral("Server off");
}
inline QString startServer() {
    return QStringLiteral("Start Server");
}
inline QString stopServer() {
    return QStringLiteral("Stop Server");
}
inline QString pairNewDevice() {
    return QStringLiteral("Pair New Device");
}
inline QString setupAssistant() {
    return QStringLiteral("Setup Assistant...");
}
inline QString settings() {
    return QStringLiteral("Settings...");
}
inline QString quit() {
    return QStringLiteral("Quit TarvikMac");
}
inline QString toolTip() {
    return QStringLiteral("TarvikMac");
}

// Console
inline QString noDisplay() {
    return QStringLiteral("No display (neither DISPLAY nor WAYLAND_DISPLAY is set); TarvikMac runs "
                          "headless.");
}
inline QString displayUnreachable(const QString& x11, const QString& wayland) {
    QStringList named;
    if (!x11.isEmpty())
        named << QStringLiteral("DISPLAY=") + x11;
    if (!wayland.isEmpty())
        named << QStringLiteral("WAYLAND_DISPLAY=") + wayland;
    return QStringLiteral("Cannot reach the display (%1); TarvikMac runs headless.")
        .arg(named.join(QStringLiteral(", ")));
}
inline QString noTray() {
    return QStringLiteral("No system tray was found, so TarvikMac shows its panel as a window "
                          "instead. Run tarvikmac again to bring it back; quit it there or with: "
                          "tarvikmac quit");
}
inline QString windowFailed(const QString& id, const QString& why) {
    return QStringLiteral("[TarvikMac] Cannot open the %1 window: %2").arg(id, why);
}

} // namespace DesktopTexts
