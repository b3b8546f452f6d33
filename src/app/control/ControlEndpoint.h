#pragma once

#include <QString>

// Where the running program's control socket and its instance lock live.
struct ControlEndpoint {
    QString directory;
    QString socketPath;
    QString lockPath;
    // Set when the shared folder under /tmp was refused and the private one
    // under the user's cache is used instead: what was wrong with it.
    QString fallbackReason;
};

// The configured folder when there is one; else "tarvikmac" in
// $XDG_RUNTIME_DIR (only an absolute one counts); else in the user's
// runtime folder the login made (/run/user/UID, given as `userRuntimeDir`
// when it is there and the user's own), so a command run from cron or su
// without the variable finds the program all the same; else a folder of
// its own under /tmp named for the user id.
ControlEndpoint controlEndpointFor(const QString& configuredDir, const QString& xdgRuntimeDir,
                                   quint32 userId, const QString& userRuntimeDir = {});

// The private folder used when the one under /tmp cannot be: "tarvikmac/run"
// in $XDG_CACHE_HOME (only an absolute one counts), else in ~/.cache.
ControlEndpoint fallbackControlEndpoint(const QString& xdgCacheHome, const QString& home);

// The same for this process: its configuration and environment. A folder
// under /tmp that another user holds (or that others may write to) is not
// used: anyone may create that name first. Then the fallback serves, for
// the program and its commands alike. Creates the folder under /tmp when
// it is missing.
ControlEndpoint controlEndpoint(const QString& configuredDir);
