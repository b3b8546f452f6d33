#include "server/Settings.h"

#include "platform/RegularFile.h"
#include "platform/SystemError.h"
#include "server/ServerTexts.h"

#include <QStandardPaths>

std::unique_ptr<QSettings> openSettings(const AppConfig& config) {
    return std::make_unique<QSettings>(settingsFilePath(config), QSettings::IniFormat);
}

QString settingsFilePath(const AppConfig& config) {
    if (!config.settingsFile.isEmpty())
        return config.settingsFile;
    // Where QSettings keeps a user-scope INI file for this organisation and
    // application; worked out here so the file is looked at before QSettings
    // opens it.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/TarvikMac/TarvikMac.ini");
}

CheckedSettings openCheckedSettings(const AppConfig& config) {
    CheckedSettings checked;
    checked.path = settingsFilePath(config);
    // Only whether it is there and what it is; QSettings reads it.
    const RegularFileRead look = readRegularFile(checked.path, 0);
    switch (look.outcome) {
    case RegularFileRead::Outcome::read:
    case RegularFileRead::Outcome::missing:
        break;
    case RegularFileRead::Outcome::notRegular:
        checked.problem = ServerTexts::pidFileNotRegular();
        return checked;
    case RegularFileRead::Outcome::symbolicLink:
        checked.problem = ServerTexts::pidFileSymbolicLink();
        return checked;
    case RegularFileRead::Outcome::failed:
        checked.problem = systemErrorText(look.error);
        return checked;
    }
    checked.settings = openSettings(config);
    if (checked.settings->status() != QSettings::NoError) {
        // Left alone: writing would replace what could not be read.
        checked.problem = ServerTexts::settingsUnreadable();
        checked.settings.reset();
    }
    return checked;
}
