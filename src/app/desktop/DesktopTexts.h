#pragma once

#include "app/StartTexts.h"

#include <QString>
#include <QStringList>

// The desktop program's console lines and tray menu texts, in one place so
// tests can name them.
namespace DesktopTexts {

// Named here too, where the desktop tests look for them.
using StartTexts::displayUnreachable;
using StartTexts::noDisplay;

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
// The icon's tooltip: the program, then its server's state (the menu's
// first line).
inline QString toolTip(const QString& serverState) {
    return QStringLiteral("TarvikMac\n%1").arg(serverState);
}

// Console
inline QString noTray() {
    return QStringLiteral("No system tray was found, so TarvikMac shows its panel as a window "
                          "instead. Run tarvikmac again to bring it back; quit it there or with: "
                          "tarvikmac quit");
}
inline QString windowFailed(const QString& id, const QString& why) {
    return QStringLiteral("[TarvikMac] Cannot open the %1 window: %2").arg(id, why);
}

} // namespace DesktopTexts
