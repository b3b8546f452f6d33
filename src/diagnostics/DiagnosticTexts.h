#pragma once

#include <QString>

// Every message a check can report, in one place so tests can name them.
namespace DiagnosticTexts {

// How a Linux user turns the SSH server on; shown when the local probe
// finds nothing listening.
inline QString remoteLoginDisabled() {
    return QStringLiteral("Remote Login is disabled. Install the OpenSSH server (openssh-server) "
                          "and enable the ssh service: sudo systemctl enable --now ssh");
}

inline QString sshDirectoryMissing() {
    return QStringLiteral("~/.ssh directory doesn't exist");
}
// `octal` is the mode in lower-case octal digits without a leading zero.
inline QString sshDirectoryWrongMode(const QString& octal) {
    return QStringLiteral("~/.ssh has incorrect permissions (") + octal +
           QStringLiteral(" instead of 700)");
}

inline QString authorizedKeysMissing() {
    return QStringLiteral("authorized_keys file doesn't exist");
}
inline QString authorizedKeysWrongMode(const QString& octal) {
    return QStringLiteral("authorized_keys has incorrect permissions (") + octal +
           QStringLiteral(" instead of 600)");
}

inline QString serverManagerMissing() {
    return QStringLiteral("Server manager not available");
}
inline QString serverNotRunning() {
    return QStringLiteral("Tarvik server is not running");
}

inline QString noNetwork() {
    return QStringLiteral("No network connection detected");
}

inline QString tailscaleNotConnected() {
    return QStringLiteral("Tailscale is installed but not connected");
}
inline QString tailscaleNotInstalled() {
    return QStringLiteral("Install Tailscale to connect from anywhere");
}

} // namespace DiagnosticTexts
