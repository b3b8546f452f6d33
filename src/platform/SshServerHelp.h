#pragma once

#include <QString>

// How a Linux user turns the SSH server on; shown when the local probe
// finds nothing listening.
namespace SshServerHelp {

inline QString remoteLoginDisabled() {
    return QStringLiteral("Remote Login is disabled. Install the OpenSSH server (openssh-server) "
                          "and enable the ssh service: sudo systemctl enable --now ssh");
}

} // namespace SshServerHelp
