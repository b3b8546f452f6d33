#include "app/control/ControlEndpoint.h"

#include "platform/PeerCredentials.h"
#include "platform/PrivateDirectory.h"

#include <QDir>

namespace {
ControlEndpoint endpointIn(const QString& directory) {
    return {directory,
            directory + QStringLiteral("/control.socket"),
            directory + QStringLiteral("/instance.lock"),
            {}};
}
} // namespace

ControlEndpoint controlEndpointFor(const QString& configuredDir, const QString& xdgRuntimeDir,
                                   quint32 userId) {
    if (!configuredDir.isEmpty())
        return endpointIn(QDir::cleanPath(configuredDir));
    if (QDir::isAbsolutePath(xdgRuntimeDir))
        return endpointIn(QDir::cleanPath(xdgRuntimeDir) + QStringLiteral("/tarvikmac"));
    return endpointIn(QStringLiteral("/tmp/tarvikmac-%1").arg(userId));
}

ControlEndpoint fallbackControlEndpoint(const QString& xdgCacheHome, const QString& home) {
    const QString cache = QDir::isAbsolutePath(xdgCacheHome) ? QDir::cleanPath(xdgCacheHome)
                                                             : home + QStringLiteral("/.cache");
    return endpointIn(cache + QStringLiteral("/tarvikmac/run"));
}

ControlEndpoint controlEndpoint(const QString& configuredDir) {
    const QString xdgRuntimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    ControlEndpoint endpoint =
        controlEndpointFor(configuredDir, xdgRuntimeDir, PeerCredentials::currentUserId());
    if (!configuredDir.isEmpty() || QDir::isAbsolutePath(xdgRuntimeDir))
        return endpoint;
    const QString problem = ensurePrivateDirectory(endpoint.directory);
    if (problem.isEmpty())
        return endpoint;
    ControlEndpoint fallback =
        fallbackControlEndpoint(qEnvironmentVariable("XDG_CACHE_HOME"), QDir::homePath());
    fallback.fallbackReason = problem;
    return fallback;
}
