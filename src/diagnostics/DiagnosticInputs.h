#pragma once

#include "platform/Port.h"

#include <QString>

#include <functional>
#include <optional>

// Where the local SSH daemon is looked for, and how long it may take.
inline constexpr Port kSshPort = 22;
inline constexpr int kSshProbeTimeoutMs = 2000;

// Everything the checks read from outside the machine's own state.
struct DiagnosticInputs {
    // Where the SSH daemon probe connects: a literal address, not a name.
    QString sshProbeHost = QStringLiteral("127.0.0.1");
    Port sshProbePort = kSshPort;
    int sshProbeTimeoutMs = kSshProbeTimeoutMs;
    // The user's home folder (holds .ssh).
    QString homeDir;
    // Whether the server runs; nothing when there is no supervisor to ask
    // (or it is gone).
    std::function<std::optional<bool>()> isServerRunning;
    // Why a server that runs serves nobody (its start failed); empty when
    // nothing is wrong or nobody can tell.
    std::function<QString()> serverProblem;
    // Whether there is an etserver to start; taken as there when nobody
    // can tell.
    std::function<bool()> isServerInstalled;
};
