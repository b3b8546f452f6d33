#pragma once

#include "core/CoreTexts.h"
#include "platform/SystemError.h"
#include "server/OrphanCleanup.h"

#include <QString>

// Every line the supervisor writes, in one place so tests can name them.
// Log lines end in "\n"; console lines do not (the console adds it).
namespace ServerTexts {

using CoreTexts::supervisorPrefix;
using CoreTexts::tag;

// Start
inline QString consoleEtserverMissing() {
    return QStringLiteral("Error: etserver not found in bundle");
}
inline QString logEtserverMissing() {
    return tag(QStringLiteral("Error: etserver binary not found in app bundle"));
}
// What a user without etserver can do about it, after the lines above.
inline QString etserverNotInstalled() {
    return QStringLiteral(
        "Eternal Terminal is not installed: no etserver was found. TarvikMac ships "
        "one; reinstall TarvikMac, or give an installed Eternal Terminal with "
        "--etserver PATH.");
}
inline QString etserverNotAt(const QString& path) {
    return QStringLiteral("Eternal Terminal's etserver is not at %1 (given with --etserver): no "
                          "executable file there. Correct the path, or leave --etserver out to use "
                          "the etserver TarvikMac ships.")
        .arg(path);
}
inline QString etserverNotLaunched(const QString& why) {
    return QStringLiteral("etserver could not be launched: ") + why;
}
inline QString etserverPortInUse(const QString& port) {
    return QStringLiteral("Port %1 is in use by another program, so the server cannot listen on "
                          "it. Free the port and start the server again.")
        .arg(port);
}
inline QString etserverExitedEarly(const QString& status) {
    return QStringLiteral("The server exited right after it started (exit code %1).").arg(status);
}
inline QString etserverFifoOtherUser(const QString& path, const QString& owner) {
    return QStringLiteral("%1 belongs to %2, so the server cannot listen there and the phone's "
                          "sessions cannot reach it. If no Eternal Terminal server of %2's runs, "
                          "remove it (sudo rm %1) and start the server again.")
        .arg(path, owner);
}
// Another server on the socket file: `server` names it, `after` ends the
// last sentence. Markers are filled once, by the caller.
inline QString fifoTaken(const QString& server, const QString& after) {
    return QStringLiteral("Another Eternal Terminal server") + server +
           QStringLiteral(" listens on %1; a second one would take its sessions, so this one does "
                          "not start. Stop the other server first") +
           after;
}
inline QString etserverFifoInUse(const QString& path) {
    return fifoTaken({}, QStringLiteral(".")).arg(path);
}
inline QString etserverFifoInUseBy(const QString& path, const QString& pid) {
    return fifoTaken(QStringLiteral(" (process %2)"),
                     QStringLiteral(" (tarvikmac stop, in the TarvikMac that runs it)."))
        .arg(path, pid);
}
inline QString consoleFifoRefused(const QString& why) {
    return QStringLiteral("Not starting Tarvik Server: ") + why;
}
inline QString logFifoRefused(const QString& why) {
    return tag(consoleFifoRefused(why));
}
inline QString logRestarting(int status, int delayMs, int restart, int allowed) {
    return tag(QStringLiteral("Server ended unexpectedly (exit code %1); starting it again in %2 s "
                              "(restart %3 of %4 a minute)")
                   .arg(status)
                   .arg(delayMs / 1000)
                   .arg(restart)
                   .arg(allowed));
}
inline QString logRestartsSpent(int allowed) {
    return tag(QStringLiteral("Server ended unexpectedly again after %1 restarts within a minute; "
                              "not starting it again. Look at its last lines above, then start "
                              "the server yourself.")
                   .arg(allowed));
}
// What etserver prints when its port is taken; recognised here only.
inline QString addressInUse() {
    return QStringLiteral("Address already in use");
}
inline QString addressInUseCode() {
    return QStringLiteral("EADDRINUSE");
}

inline QString consoleSupportDir(const QString& path) {
    return QStringLiteral("App support directory: ") + path;
}
inline QString consoleFifo(const QString& fifo) {
    return QStringLiteral("FIFO path: %1 (%2 chars)").arg(fifo).arg(fifo.size());
}
inline QString logSupportDir(const QString& path) {
    return tag(QStringLiteral("Support dir: ") + path);
}
inline QString logSupportDirUnusable(const QString& path) {
    return tag(QStringLiteral("Warning: support dir %1 is not a writable folder").arg(path));
}
inline QString logFifo(const QString& fifo) {
    return tag(QStringLiteral("FIFO path: %1 (%2 chars)").arg(fifo).arg(fifo.size()));
}
inline QString consoleStarting(const QString& executable) {
    return QStringLiteral("Starting Tarvik Server from ") + executable + QStringLiteral("...");
}
inline QString logStarting(qint64 port) {
    return tag(QStringLiteral("Starting server on port %1...").arg(port));
}
inline QString consoleLaunchFailed(const QString& error) {
    return QStringLiteral("Failed to launch server: ") + error;
}
inline QString logLaunchFailed(const QString& error) {
    return tag(QStringLiteral("Failed to start: ") + error);
}
inline QString logExited(int status) {
    return tag(QStringLiteral("Server exited with code %1").arg(status));
}

// Why a phone's key was not stored: the program is quitting.
inline QString shuttingDownText() {
    return QStringLiteral("shutting down");
}

// Output
inline QString etserverPrefix() {
    return QStringLiteral("[etserver] ");
}

// Stop and quit
inline QString consoleStopping(qint64 pid) {
    return QStringLiteral("Stopping Tarvik Server (PID %1)...").arg(pid);
}
inline QString logStopping(qint64 pid) {
    return tag(QStringLiteral("Stopping server (PID %1)...").arg(pid));
}
inline QString logForceKilling() {
    return tag(QStringLiteral("Force killing server (didn't exit gracefully)"));
}
inline QString logStopped() {
    return tag(QStringLiteral("Server stopped"));
}
inline QString logStoppingForQuit() {
    return tag(QStringLiteral("Stopping server for app quit..."));
}

// Orphan clean-up
inline QString logOrphanFromPidFile(qint64 pid) {
    return tag(QStringLiteral("Found orphaned server (PID %1 from pidfile)").arg(pid));
}
// Still says "via pgrep", the wording users and scripts know, though the
// search now reads /proc itself.
inline QString logOrphanFromProcessList(qint64 pid) {
    return tag(QStringLiteral("Found orphaned server (PID %1 via pgrep)").arg(pid));
}
inline QString logOrphansCleaned() {
    return tag(QStringLiteral("Cleaned up orphaned server(s)"));
}
// Why a pid file was ignored.
inline QString pidFileProblem(const PidFileContent& content) {
    switch (content.problem) {
    case PidFileContent::Problem::none:
    case PidFileContent::Problem::unreadable:
        break;
    case PidFileContent::Problem::notRegular:
        return QStringLiteral("it is not a regular file");
    case PidFileContent::Problem::symbolicLink:
        return QStringLiteral("it is a symbolic link");
    case PidFileContent::Problem::tooLong:
        return QStringLiteral("it is too long to hold a process id");
    case PidFileContent::Problem::notText:
        return QStringLiteral("it is not text");
    case PidFileContent::Problem::noProcessId:
        return QStringLiteral("it holds no process id");
    }
    return systemErrorText(content.error);
}
inline QString logPidFileUnusable(const QString& path, const PidFileContent& content) {
    return tag(QStringLiteral("Ignoring pid file %1: %2").arg(path, pidFileProblem(content)));
}

inline QString consoleKilling(qint64 pid) {
    return supervisorPrefix() + QStringLiteral("Killing etserver PID %1").arg(pid);
}
inline QString consoleForceKilling(qint64 pid) {
    return supervisorPrefix() + QStringLiteral("Force killing etserver PID %1").arg(pid);
}

} // namespace ServerTexts
