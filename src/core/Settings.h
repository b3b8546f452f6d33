#pragma once

#include "core/AppConfig.h"
#include "platform/FileStepError.h"

#include <QSettings>

#include <memory>
#include <optional>

// The per-user preferences store.
std::unique_ptr<QSettings> openSettings(const AppConfig& config);

// The settings file's path: the configured one, or TarvikMac/TarvikMac.ini
// in the user's configuration folder.
QString settingsFilePath(const AppConfig& config);

// The store, once its file has been looked at as the pid file is: only a
// regular file (or none yet) is handed to QSettings, so a FIFO there cannot
// hang the program and a symbolic link is never followed and written
// through. Nothing read from a file that could not be used.
struct CheckedSettings {
    std::unique_ptr<QSettings> settings; // empty when the file may not be used
    QString path;
    std::optional<FileStepError> problem; // why not, when `settings` is empty
};
CheckedSettings openCheckedSettings(const AppConfig& config);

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
