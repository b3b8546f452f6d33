#pragma once

#include <QString>
#include <QStringList>

// What the command says when a run cannot have its windows.
namespace StartTexts {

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
inline QString desktopMissing(const QString& path, const QString& error) {
    return QStringLiteral("The desktop part could not be started (%1: %2); TarvikMac runs "
                          "headless.")
        .arg(path, error);
}

} // namespace StartTexts
