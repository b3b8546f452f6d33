#pragma once

#include <QString>

// Where the running program's control socket and its instance lock live.
struct ControlEndpoint {
    QString directory;
    QString socketPath;
    QString lockPath;
};

// The configured folder when there is one; else "tarvikmac" in
// $XDG_RUNTIME_DIR (only an absolute one counts); else a folder of its own
// under /tmp named for the user id.
ControlEndpoint controlEndpointFor(const QString& configuredDir, const QString& xdgRuntimeDir,
                                   quint32 userId);

// The same for this process: its configuration and environment.
ControlEndpoint controlEndpoint(const QString& configuredDir);
