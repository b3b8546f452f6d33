#include "server/EtserverLocator.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace {
bool isExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}
} // namespace

std::optional<QString> locateEtserver(const AppConfig& config) {
    if (!config.etserverOverride.isEmpty()) {
        if (isExecutableFile(config.etserverOverride))
            return QFileInfo(config.etserverOverride).absoluteFilePath();
        return std::nullopt;
    }
    const QString candidates[] = {
        config.applicationDir.isEmpty() ? QString()
                                        : config.applicationDir + QStringLiteral("/etserver"),
        config.dataDir.isEmpty() ? QString()
                                 : config.dataDir + QStringLiteral("/etserver_dist/etserver"),
    };
    for (const QString& candidate : candidates) {
        if (!candidate.isEmpty() && isExecutableFile(candidate))
            return candidate;
    }
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("etserver"));
    if (!onPath.isEmpty())
        return onPath;
    return std::nullopt;
}
