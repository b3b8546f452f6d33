#include "server/Settings.h"

std::unique_ptr<QSettings> openSettings(const AppConfig& config) {
    if (!config.settingsFile.isEmpty())
        return std::make_unique<QSettings>(config.settingsFile, QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("TarvikMac"), QStringLiteral("TarvikMac"));
}

bool readAutoStartServer(const AppConfig& config) {
    // Missing reads as the default; text other than "false" or "0" as true.
    return openSettings(config)->value(SettingsKeys::autoStartServer(), true).toBool();
}
