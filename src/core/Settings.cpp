#include "core/Settings.h"

#include "platform/RegularFile.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStandardPaths>

namespace {
// QSettings keeps a file it has read in a cache of its own and tells a
// later object on the same, unchanged file NoError. What it refused once
// stays refused here until the file changes.
struct RefusedFiles {
    QMutex mutex;
    QHash<QString, std::pair<qint64, QDateTime>> files; // size, time
};
RefusedFiles& refusedFiles() {
    static RefusedFiles refused;
    return refused;
}

bool wasRefused(const QString& path, bool refusedNow) {
    const QFileInfo info(path);
    const std::pair<qint64, QDateTime> stamp{info.size(), info.lastModified()};
    RefusedFiles& refused = refusedFiles();
    const QMutexLocker lock(&refused.mutex);
    if (refusedNow) {
        refused.files.insert(path, stamp);
        return true;
    }
    const auto known = refused.files.constFind(path);
    return known != refused.files.cend() && *known == stamp;
}
} // namespace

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
        checked.problem = FileStepError{FileStepError::Step::notRegular, checked.path, 0};
        return checked;
    case RegularFileRead::Outcome::symbolicLink:
        checked.problem = FileStepError{FileStepError::Step::symbolicLink, checked.path, 0};
        return checked;
    case RegularFileRead::Outcome::failed:
        checked.problem = FileStepError{FileStepError::Step::open, checked.path, look.error};
        return checked;
    }
    checked.settings = openSettings(config);
    if (wasRefused(checked.path, checked.settings->status() != QSettings::NoError)) {
        // Left alone: writing would replace what could not be read.
        checked.problem = FileStepError{FileStepError::Step::undecodable, checked.path, 0};
        checked.settings.reset();
    }
    return checked;
}
