#pragma once

#include "platform/AutostartEntry.h"

#include <QString>

// The setup checks' row titles and messages, in one place.
namespace SetupTexts {

// The login entry's name and comment, which session settings show.
inline QString loginEntryName() {
    return QStringLiteral("TarvikMac");
}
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
// Why the login entry could not follow the switch, for the log.
inline QString loginEntryProblem(AutostartEntry::Outcome::Kind kind) {
    switch (kind) {
    case AutostartEntry::Outcome::Kind::done:
        break;
    case AutostartEntry::Outcome::Kind::unsafePath:
        return QStringLiteral("the program's path holds control characters");
    case AutostartEntry::Outcome::Kind::fileSystemRefused:
        return QStringLiteral("the file could not be written or removed");
    }
    return {};
}
inline QString logLoginEntryNotUpdated(const QString& path, AutostartEntry::Outcome::Kind kind) {
    return QStringLiteral("Could not update the login entry %1 - %2")
        .arg(path, loginEntryProblem(kind));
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

// Who holds the server's port, for the card and the help request.
inline QString portHolderProcess(const QString& command, qint64 pid, const QString& user,
                                 const QString& unit) {
    QString text =
        pid < 0 ? QStringLiteral("a process of user %1").arg(user)
                : QStringLiteral("%1 (process %2) of user %3").arg(command).arg(pid).arg(user);
    if (unit == u"et.service")
        text += QStringLiteral(", Eternal Terminal's own system service (et.service)");
    else if (!unit.isEmpty())
        text += QStringLiteral(", of the system service %1").arg(unit);
    return text;
}
inline QString portHeldBy(qint64 port, const QString& process) {
    return QStringLiteral("Port %1 is held by %2.").arg(port).arg(process);
}

// Under the rows once the network row has passed: what may still keep a
// phone out.
inline QString portList(const QStringList& ports) {
    if (ports.size() < 2)
        return ports.join(QString());
    return ports.mid(0, ports.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
           ports.last();
}
inline QString them(const QStringList& ports) {
    return ports.size() == 1 ? QStringLiteral("it") : QStringLiteral("them");
}
inline QString ufwKeepsClosed(const QStringList& ports) {
    return QStringLiteral("The firewall (ufw) keeps %1 closed, so a phone may not reach this "
                          "computer. To open %2, run:")
        .arg(portList(ports), them(ports));
}
inline QString ufwMayKeepClosed(const QStringList& ports) {
    return QStringLiteral("The firewall (ufw) is on, and only the administrator can read its "
                          "rules: it may keep %1 closed. To open %2, run:")
        .arg(portList(ports), them(ports));
}
inline QString firewalldKeepsClosed(const QString& zone, const QStringList& ports) {
    return QStringLiteral("The firewall (firewalld, zone %1) keeps %2 closed, so a phone may not "
                          "reach this computer. Open %3 here, or run:")
        .arg(zone, portList(ports), them(ports));
}
inline QString dnsSdDaemonOff() {
    return QStringLiteral("avahi-daemon is not running, so phones cannot find this computer by "
                          "name; they can still connect by its address.");
}

} // namespace SetupTexts
