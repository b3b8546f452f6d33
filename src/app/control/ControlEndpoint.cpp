#include "app/control/ControlEndpoint.h"
#include "app/control/ControlTexts.h"

#include "platform/PeerCredentials.h"
#include "platform/PrivateDirectory.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace {
ControlEndpoint endpointIn(const QString& directory) {
    return {directory,
            directory + QStringLiteral("/control.socket"),
            directory + QStringLiteral("/instance.lock"),
            {}};
}
// /run/user/UID when the login made it for this user: a folder of theirs
// that nobody else may enter.
QString loginRuntimeFolder(quint32 userId) {
    const QString folder = QStringLiteral("/run/user/%1").arg(userId);
    struct stat info = {};
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != userId || (info.st_mode & 077) != 0)
        return {};
    return folder;
}
} // namespace

ControlEndpoint controlEndpointFor(const QString& configuredDir, const QString& xdgRuntimeDir,
                                   quint32 userId, const QString& userRuntimeDir) {
    if (!configuredDir.isEmpty())
        return endpointIn(QDir::cleanPath(configuredDir));
    if (QDir::isAbsolutePath(xdgRuntimeDir))
        return endpointIn(QDir::cleanPath(xdgRuntimeDir) + QStringLiteral("/tarvikmac"));
    if (QDir::isAbsolutePath(userRuntimeDir))
        return endpointIn(QDir::cleanPath(userRuntimeDir) + QStringLiteral("/tarvikmac"));
    return endpointIn(QStringLiteral("/tmp/tarvikmac-%1").arg(userId));
}

ControlEndpoint fallbackControlEndpoint(const QString& xdgCacheHome, const QString& home) {
    const QString cache = QDir::isAbsolutePath(xdgCacheHome) ? QDir::cleanPath(xdgCacheHome)
                                                             : home + QStringLiteral("/.cache");
    return endpointIn(cache + QStringLiteral("/tarvikmac/run"));
}

ControlEndpoint controlEndpoint(const QString& configuredDir) {
    const QString xdgRuntimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const quint32 userId = PeerCredentials::currentUserId();
    const QString userRuntimeDir = loginRuntimeFolder(userId);
    ControlEndpoint endpoint =
        controlEndpointFor(configuredDir, xdgRuntimeDir, userId, userRuntimeDir);
    if (!configuredDir.isEmpty() || QDir::isAbsolutePath(xdgRuntimeDir) ||
        !userRuntimeDir.isEmpty())
        return endpoint;
    const std::optional<PrivateDirectoryProblem> problem =
        ensurePrivateDirectory(endpoint.directory);
    if (!problem)
        return endpoint;
    ControlEndpoint fallback =
        fallbackControlEndpoint(qEnvironmentVariable("XDG_CACHE_HOME"), QDir::homePath());
    fallback.fallbackReason = ControlTexts::privateFolderProblem(*problem);
    return fallback;
}
