#include "app/control/ControlEndpoint.h"

#include "platform/PeerCredentials.h"

#include <QDir>

ControlEndpoint controlEndpointFor(const QString& configuredDir, const QString& xdgRuntimeDir,
                                   quint32 userId) {
    QString directory;
    if (!configuredDir.isEmpty())
        directory = QDir::cleanPath(configuredDir);
    else if (QDir::isAbsolutePath(xdgRuntimeDir))
        directory = QDir::cleanPath(xdgRuntimeDir) + QStringLiteral("/tarvikmac");
    else
        directory = QStringLiteral("/tmp/tarvikmac-%1").arg(userId);
    return {directory, directory + QStringLiteral("/control.socket"),
            directory + QStringLiteral("/instance.lock")};
}

ControlEndpoint controlEndpoint(const QString& configuredDir) {
    return controlEndpointFor(configuredDir, qEnvironmentVariable("XDG_RUNTIME_DIR"),
                              PeerCredentials::currentUserId());
}
