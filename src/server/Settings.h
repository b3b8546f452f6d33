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
inline QString showNotifications() {
    return QStringLiteral("showNotifications");
}
} // namespace SettingsKeys
