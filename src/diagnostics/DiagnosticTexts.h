#pragma once

#include "diagnostics/CheckId.h"

#include <QString>

// Every message a check can report, in one place so tests can name them.
namespace DiagnosticTexts {

// A check's name and what it looks at, as the report carries them.
struct CheckWords {
    QString name;
    QString description;
};
inline CheckWords checkWords(CheckId check) {
    switch (check) {
    case CheckId::sshDaemon:
        return {QStringLiteral("Remote Login"),
                QStringLiteral("SSH daemon is running and accepting connections")};
    case CheckId::sshDirectory:
        return {QStringLiteral("SSH Directory"),
                QStringLiteral("~/.ssh directory exists with correct permissions")};
    case CheckId::authorizedKeys:
        return {QStringLiteral("Authorized Keys"),
                QStringLiteral("SSH authorized_keys file is configured")};
    case CheckId::server:
        return {QStringLiteral("Tarvik Server"),
                QStringLiteral("Eternal Terminal server is running")};
    case CheckId::network:
        return {QStringLiteral("Network"), QStringLiteral("Your Mac is accessible on the network")};
    case CheckId::tailscale:
        return {QStringLiteral("Tailscale"),
                QStringLiteral("Connect from anywhere with Tailscale")};
    }
    return {};
}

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

// A running server no session can reach: the phone's client logs in over
// SSH, runs etterminal, and etterminal hands the session over through the
// server's socket file. Each says what is wrong, then what to do; the
// pattern's markers are filled only once, so a path with "%1" in it stays.
inline QString sessionBlocked(const QString& cause, const QString& remedy) {
    return cause + QStringLiteral(", so the phone cannot start a session. ") + remedy;
}
inline QString noEtterminal() {
    return QStringLiteral("No etterminal on the SSH login's PATH (%1)");
}
inline QString etterminalNotOnLoginPath(const QString& loginPath, const QString& bundled) {
    return sessionBlocked(
               noEtterminal(),
               QStringLiteral("Link TarvikMac's: sudo ln -s %2 /usr/local/bin/etterminal"))
        .arg(loginPath, bundled);
}
inline QString etterminalMissing(const QString& loginPath) {
    return sessionBlocked(noEtterminal(), QStringLiteral("Install Eternal Terminal's etterminal "
                                                         "in /usr/local/bin."))
        .arg(loginPath);
}
inline QString fifoNotServed(const QString& path) {
    return sessionBlocked(QStringLiteral("The server does not listen on %1"),
                          QStringLiteral("Stop the server and start it again."))
        .arg(path);
}
inline QString fifoNotSocket(const QString& path) {
    return sessionBlocked(QStringLiteral("%1 is not the server's socket"),
                          QStringLiteral("Remove it (rm %1), then stop the server and start it "
                                         "again."))
        .arg(path);
}
inline QString fifoOtherUser(const QString& path, const QString& owner) {
    return sessionBlocked(QStringLiteral("%1 belongs to %2"),
                          QStringLiteral("Remove it (sudo rm %1), then stop the server and start "
                                         "it again."))
        .arg(path, owner);
}
inline QString fifoOtherServer(const QString& path) {
    return QStringLiteral("Another Eternal Terminal server listens on %1, so sessions go to it, "
                          "not to this one. Stop that server, then stop this one and start it "
                          "again.")
        .arg(path);
}
// The owner of a file whose user id has no name.
inline QString userId(quint32 uid) {
    return QStringLiteral("user id %1").arg(uid);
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
