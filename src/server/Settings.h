#pragma once

#include "server/AppConfig.h"

#include <QSettings>

#include <memory>

// The per-user preferences store.
std::unique_ptr<QSettings> openSettings(const AppConfig& config);

namespace SettingsKeys {
inline QString autoStartServer() {
    return QStringLiteral("autoStartServer");
}
inline QString hasCompletedOnboarding() {
    return QStringLiteral("hasCompletedOnboarding");
}
inline QString launchAtLogin() {
    return QStringLiteral("launchAtLogin");
}
} // namespace SettingsKeys

// "autoStartServer", true unless the user switched it off. The default is
// used, never written.
bool readAutoStartServer(const AppConfig& config);
