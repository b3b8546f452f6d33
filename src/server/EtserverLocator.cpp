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
    const auto in = [](const QString& dir, const QString& name) {
        return dir.isEmpty() ? QString() : dir + u'/' + name;
    };
    // Our own bundle first: an installed /usr/bin/tarvikmac sits beside
    // whatever etserver another package put in /usr/bin.
    const QString candidates[] = {
        in(config.applicationDir, QStringLiteral("etserver_dist/etserver")),
        in(config.bundleDir, QStringLiteral("etserver_dist/etserver")),
        in(config.applicationDir, QStringLiteral("etserver")),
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
