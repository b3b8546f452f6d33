#include "server/Settings.h"

std::unique_ptr<QSettings> openSettings(const AppConfig& config) {
    if (!config.settingsFile.isEmpty())
        return std::make_unique<QSettings>(config.settingsFile, QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("TarvikMac"), QStringLiteral("TarvikMac"));
}
