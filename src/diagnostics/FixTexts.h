/*
 * Builds the wording of fixes: what one will do, its terminal commands, what it did and why it was
 * refused or failed. The functions keep no state and return new text from their arguments.
 * FixOffer.cpp takes an offer's commands from commandsFor(), and FileFixes.cpp pairs an item's
 * name, such as sshFolder(), with a sentence that has a place for it. Some results are fragments
 * meant to follow "Fixed: ", while the refusals are whole sentences.
 */
#pragma once

#include "diagnostics/FixOffer.h"
#include "platform/SystemError.h"

#include <QString>
#include <QStringList>

// Every text about fixes, for every surface: what a fix does, what it did,
// why it was not done, and the command line's questions.
namespace FixTexts {

// Octal digits without a leading zero, as chmod takes them: 0755, which is 493 in decimal, gives
// "755", and 01777 gives "1777".
inline QString octal(uint mode) {
    return QString::number(mode, 8);
}

inline QString sshFolder() {
    return QStringLiteral("~/.ssh");
}
inline QString keysFile() {
    return QStringLiteral("~/.ssh/authorized_keys");
}

// What a fix will do, as a list item or a button's spoken name.
inline QString describe(const FixOffer& offer) {
    // Empty when the offer carries no mode. Only the two fixes that change a mode append it, as in
    // "Set ~/.ssh to mode 700 (now 755)".
    const QString now =
        offer.foundMode ? QStringLiteral(" (now %1)").arg(octal(*offer.foundMode)) : QString();
    switch (offer.id) {
    case FixId::createSshDirectory:
        return QStringLiteral("Create ~/.ssh with mode 700");
    case FixId::sshDirectoryMode:
        return QStringLiteral("Set ~/.ssh to mode 700") + now;
    case FixId::createAuthorizedKeys:
        return QStringLiteral("Create an empty ~/.ssh/authorized_keys with mode 600");
    case FixId::authorizedKeysMode:
        return QStringLiteral("Set ~/.ssh/authorized_keys to mode 600") + now;
    case FixId::startServer:
        return QStringLiteral("Start the Eternal Terminal server");
    case FixId::enableRemoteLogin:
        return QStringLiteral("Install and turn on the SSH server (Remote Login)");
    case FixId::stopEtService:
        return QStringLiteral("Stop and disable Eternal Terminal's system service (et.service)");
    case FixId::startDnsSd:
        return QStringLiteral("Turn on avahi-daemon, so phones find this computer by name");
    case FixId::openFirewallPorts:
        return QStringLiteral("Open TarvikMac's ports in the firewall");
    }
    return {};
}

// The same in a terminal.
inline QStringList commandsFor(FixId id) {
    // The commands are in the order they are to be typed. There is no default case, so a compiler
    // that warns about unhandled enumerators points here when a fix is added.
    switch (id) {
    case FixId::createSshDirectory:
        // The -m option sets the mode whatever the umask is, so no chmod has to follow.
        return {QStringLiteral("mkdir -m 700 ~/.ssh")};
    case FixId::sshDirectoryMode:
        return {QStringLiteral("chmod 700 ~/.ssh")};
    case FixId::createAuthorizedKeys:
        // Fits only a missing file: install would replace an existing one with the empty /dev/null
        // and lose its keys.
        return {QStringLiteral("install -m 600 /dev/null ~/.ssh/authorized_keys")};
    case FixId::authorizedKeysMode:
        return {QStringLiteral("chmod 600 ~/.ssh/authorized_keys")};
    case FixId::startServer:
        return {QStringLiteral("tarvikmac start")};
    case FixId::enableRemoteLogin:
        // The package comes first, because it brings the ssh service that the second command
        // enables.
        return {QStringLiteral("sudo apt install openssh-server"),
                QStringLiteral("sudo systemctl enable --now ssh")};
    case FixId::stopEtService:
        return {QStringLiteral("sudo systemctl disable --now et.service")};
    case FixId::startDnsSd:
        return {
            QStringLiteral("sudo systemctl enable --now avahi-daemon.service avahi-daemon.socket")};
    // The list stays empty here; ufwCommands() and firewalldCommands() build the lines once the
    // ports are known.
    case FixId::openFirewallPorts:
        // Which ports, and which firewall's words, the finding says.
        break;
    }
    return {};
}

// What was done, after "Fixed: ".
inline QString sshFolderCreated() {
    return QStringLiteral("~/.ssh created with mode 700");
}
// `was` is the mode before the fix, not the new one: 0755 reads "(was 755)".
inline QString sshFolderModeSet(uint was) {
    return QStringLiteral("~/.ssh set to mode 700 (was %1)").arg(octal(was));
}
inline QString keysFileCreated() {
    return QStringLiteral("~/.ssh/authorized_keys created, empty, with mode 600");
}
inline QString keysFileModeSet(uint was) {
    return QStringLiteral("~/.ssh/authorized_keys set to mode 600 (was %1)").arg(octal(was));
}
inline QString serverName() {
    return QStringLiteral("the Eternal Terminal server");
}
inline QString anotherFixRuns() {
    return QStringLiteral("Another fix is still under way.");
}
// Starts in lower case because it continues a line, as in "Fixed: the Eternal Terminal server
// started".
inline QString serverStarted() {
    return QStringLiteral("the Eternal Terminal server started");
}
// Nothing was left to do (fixed meanwhile).
inline QString alreadyFine(const QString& what) {
    return QStringLiteral("%1 needed no change").arg(what);
}

// The log's line for a fix carried out.
// What the administrator's fixes did, after "Fixed: ".
inline QString remoteLoginInstalled() {
    return QStringLiteral("openssh-server installed, ssh.service enabled and started");
}
inline QString remoteLoginTurnedOn() {
    return QStringLiteral("ssh.service enabled and started");
}
inline QString etServiceStopped() {
    return QStringLiteral("et.service stopped and disabled");
}
inline QString dnsSdStarted() {
    return QStringLiteral("avahi-daemon enabled and started");
}
inline QString firewallOpened(const QString& zone, const QStringList& ports) {
    // Both markers are filled in one call, so a "%2" inside the zone's name would stay as it is.
    // Zone "public" with 2022/tcp and 22/tcp reads "firewalld zone public opened for 2022/tcp,
    // 22/tcp".
    return QStringLiteral("firewalld zone %1 opened for %2").arg(zone, ports.join(u", "));
}
inline QString firewallName() {
    return QStringLiteral("the firewall");
}
inline QString systemBusMissing() {
    return QStringLiteral("The system bus is not reachable, so no system service can be asked.");
}

// A firewall's own commands for opening `ports` ("2022/tcp", ...).
inline QStringList ufwCommands(const QStringList& ports) {
    // One command for each port, in the order given; no ports give an empty list.
    QStringList commands;
    for (const QString& port : ports)
        commands << QStringLiteral("sudo ufw allow ") + port;
    return commands;
}
inline QStringList firewalldCommands(const QStringList& ports) {
    QStringList commands;
    for (const QString& port : ports)
        commands << QStringLiteral("sudo firewall-cmd --permanent --add-port=") + port;
    // --permanent changes only the stored configuration, so without the reload the running
    // firewall would keep the ports closed. One reload after the last port serves them all: two
    // ports make three commands.
    commands << QStringLiteral("sudo firewall-cmd --reload");
    return commands;
}

// Brings its own line end, so the writer must not add another. `what` is joined on rather than
// filled in, so a percent sign in it is harmless.
inline QString logFixed(const QString& what) {
    return QStringLiteral("[TarvikMac] Fixed: ") + what + u'\n';
}

// Why a fix was not done. `what` is sshFolder() or keysFile().
inline QString isSymbolicLink(const QString& what) {
    return QStringLiteral("%1 is a symbolic link: TarvikMac changes neither the link nor what it "
                          "points to. Set the mode where it points yourself.")
        .arg(what);
}
inline QString notYourOwn(const QString& what) {
    return QStringLiteral("%1 belongs to another user: TarvikMac changes only your own files.")
        .arg(what);
}
inline QString notAFolder(const QString& what) {
    return QStringLiteral("%1 is not a folder: move it out of the way first.").arg(what);
}
inline QString notARegularFile(const QString& what) {
    return QStringLiteral("%1 is not a regular file: move it out of the way first.").arg(what);
}
inline QString folderMissing() {
    return QStringLiteral("~/.ssh does not exist: create it first.");
}
inline QString couldNotChange(const QString& what, int error) {
    // `error` is a system error number, which systemErrorText() puts into words. Filling both
    // markers at once keeps a "%1" in either text from being replaced.
    return QStringLiteral("Could not change %1: %2").arg(what, systemErrorText(error));
}
inline QString serverDidNotStart(const QString& why) {
    // Without a known cause the sentence ends early instead of trailing off after a colon.
    return why.isEmpty() ? QStringLiteral("The server did not start.")
                         : QStringLiteral("The server did not start: %1").arg(why);
}
inline QString noServerHere() {
    return QStringLiteral("No TarvikMac runs to start the server: start TarvikMac (tarvikmac, or "
                          "tarvikmac --headless).");
}
// The commands are joined into one line that can be pasted. With "; " a shell goes on to the next
// command even when one fails.
inline QString needsAdministrator(const QStringList& commands) {
    return QStringLiteral("This needs the administrator's password. In a terminal: ") +
           commands.join(QStringLiteral("; "));
}

} // namespace FixTexts
