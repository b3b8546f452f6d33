#pragma once

#include <QString>

// The setup checks' row titles and messages, in one place.
namespace SetupTexts {

// The login entry's comment, which session settings show beside its name.
inline QString loginEntryComment() {
    return QStringLiteral("Keeps this computer reachable from the Tarvik terminal app");
}
// Under "Launch at login" when the login entry could not follow it.
inline QString launchAtLoginNotWritten(const QString& path) {
    return QStringLiteral("Could not write %1, so TarvikMac will not start at login.").arg(path);
}
inline QString launchAtLoginNotRemoved(const QString& path) {
    return QStringLiteral("Could not remove %1, so TarvikMac still starts at login.").arg(path);
}

inline QString remoteLoginName() {
    return QStringLiteral("Remote Login");
}
inline QString remoteLoginPassed() {
    return QStringLiteral("This computer accepts secure connections");
}
inline QString remoteLoginFailed() {
    return QStringLiteral("Remote Login is disabled");
}

inline QString sshKeysName() {
    return QStringLiteral("SSH Keys");
}
inline QString sshKeysPassed() {
    return QStringLiteral("Ready to authenticate");
}
inline QString sshDirectoryWrongMode() {
    return QStringLiteral("~/.ssh has wrong permissions");
}

inline QString serverName() {
    return QStringLiteral("Tarvik Server");
}
inline QString serverPassed(qint64 port) {
    return QStringLiteral("Running on port ") + QString::number(port);
}
inline QString serverPortInUse(qint64 port) {
    return QStringLiteral("Port ") + QString::number(port) + QStringLiteral(" is in use");
}
inline QString noSessionCanStart() {
    return QStringLiteral("No session can start");
}
inline QString serverCouldNotStart() {
    return QStringLiteral("Server couldn't start");
}
inline QString etserverNotInstalled() {
    return QStringLiteral("Eternal Terminal is not installed");
}

inline QString networkName() {
    return QStringLiteral("Network");
}
inline QString networkPassed(const QString& address) {
    return QStringLiteral("Connected at ") + address;
}
inline QString networkMissing() {
    return QStringLiteral("No network connection");
}

} // namespace SetupTexts
