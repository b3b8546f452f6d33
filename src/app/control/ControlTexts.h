#pragma once

#include "app/control/ControlFailure.h"
#include "core/CoreTexts.h"
#include "diagnostics/DiagnosticTexts.h"

#include "platform/FileStepError.h"
#include "platform/PrivateDirectory.h"
#include "platform/SystemError.h"

#include <QString>

// What the command line prints and what the program answers on its control
// socket, in one place so tests can name them.
namespace ControlTexts {

// Any command
inline QString notRunning() {
    return QStringLiteral("TarvikMac is not running. Start it with: tarvikmac --headless");
}
inline QString cannotReach(const QString& path, const QString& why) {
    return QStringLiteral("Cannot reach TarvikMac at %1: %2").arg(path, why);
}
// Why the control socket could not be connected to, after cannotReach().
inline QString connectProblem(const FileStepError& failure) {
    if (failure.step == FileStepError::Step::unaddressable)
        return QStringLiteral("the socket path is empty or too long");
    return systemErrorText(failure.error);
}
inline QString noAnswer() {
    return QStringLiteral("TarvikMac did not answer in time.");
}
inline QString connectionLost() {
    return QStringLiteral("The connection to TarvikMac was lost.");
}
inline QString refusedBy(const QString& why) {
    return QStringLiteral("TarvikMac refused the request: ") + why;
}
inline QString badReply() {
    return QStringLiteral("TarvikMac sent a reply this command does not understand.");
}
inline QString controlFailure(const ControlFailure& failure) {
    switch (failure.kind) {
    case ControlFailure::Kind::none:
        break;
    case ControlFailure::Kind::cannotReach:
        return cannotReach(failure.reach.path, connectProblem(failure.reach));
    case ControlFailure::Kind::noAnswer:
        return noAnswer();
    case ControlFailure::Kind::connectionLost:
        return connectionLost();
    case ControlFailure::Kind::badReply:
        return badReply();
    }
    return {};
}

// Second start
// The running one has no windows: say how to reach it.
inline QString handedOver(qint64 pid) {
    return QStringLiteral("TarvikMac is already running headless (PID %1); see it with: tarvikmac "
                          "status")
        .arg(pid);
}
inline QString handedOverToDesktop(qint64 pid) {
    return QStringLiteral("TarvikMac is already running (PID %1); showed its window.").arg(pid);
}
inline QString ownerSilent(const QString& lockPath) {
    return QStringLiteral("Another TarvikMac holds %1 but does not answer; not starting a second "
                          "one.")
        .arg(lockPath);
}
// Why the control socket's path could not be made free, or listened on.
inline QString socketFileProblem(const FileStepError& failure) {
    switch (failure.step) {
    case FileStepError::Step::unaddressable:
        return QStringLiteral("%1: the path is empty or too long for a socket").arg(failure.path);
    case FileStepError::Step::notSocket:
        return QStringLiteral("%1 is in the way and is not a socket").arg(failure.path);
    case FileStepError::Step::remove:
        return QStringLiteral("cannot remove %1").arg(pathErrorText(failure.path, failure.error));
    default:
        return pathErrorText(failure.path, failure.error);
    }
}
// Why the control folder cannot be private.
inline QString privateFolderProblem(const PrivateDirectoryProblem& problem) {
    using Kind = PrivateDirectoryProblem::Kind;
    switch (problem.kind) {
    case Kind::inspect:
        break;
    case Kind::create:
        return QStringLiteral("cannot create %1").arg(pathErrorText(problem.path, problem.error));
    case Kind::symbolicLink:
        return QStringLiteral("%1 is a symbolic link").arg(problem.path);
    case Kind::notFolder:
        return QStringLiteral("%1 is not a folder").arg(problem.path);
    case Kind::otherOwner:
        // One arg() for both: a "%1" in the path stays as it is.
        return QStringLiteral("%1 belongs to user id %2")
            .arg(problem.path, QString::number(problem.owner));
    case Kind::writableByOthers:
        return QStringLiteral("%1 may be written by other users (mode %2)")
            .arg(problem.path, QStringLiteral("%1").arg(problem.mode, 4, 8, QLatin1Char('0')));
    }
    return pathErrorText(problem.path, problem.error);
}
// Why the instance lock beside the socket could not be taken.
inline QString lockFileProblem(const QString& path, int error) {
    return pathErrorText(path, error);
}
inline QString controlUnavailable(const QString& why) {
    return QStringLiteral("Cannot set up the control socket: ") + why;
}
// The folder under /tmp was refused; `directory` serves instead.
inline QString controlFolderFallback(const QString& why, const QString& directory) {
    return QStringLiteral("Not using the control folder: ") + why +
           QStringLiteral(". The control socket is in ") + directory + QStringLiteral(" instead.");
}

// start, stop
inline QString serverStarted(qint64 port) {
    return QStringLiteral("Server started on port %1.").arg(port);
}
inline QString serverAlreadyRunning(qint64 port) {
    return QStringLiteral("Server is already running on port %1.").arg(port);
}
inline QString serverStopped() {
    return QStringLiteral("Server stopped.");
}
inline QString serverNotRunning() {
    return QStringLiteral("Server is not running.");
}
// Nothing runs, so there was nothing to stop: said plainly, not as an error.
inline QString nothingToStop() {
    return QStringLiteral("TarvikMac is not running, so no server runs.");
}

// quit
inline QString quitDone() {
    return QStringLiteral("TarvikMac has quit.");
}
inline QString nothingToQuit() {
    return QStringLiteral("TarvikMac is not running.");
}
inline QString quitTimedOut() {
    return QStringLiteral("TarvikMac did not quit in time.");
}

// logs -f
inline QString followEnded() {
    return QStringLiteral("TarvikMac has quit; no more log lines.");
}
inline QString followStopped() {
    return QStringLiteral("Stopped following the log; TarvikMac is still running.");
}
inline QString followDropped() {
    return QStringLiteral(
        "This follower fell behind the log and TarvikMac dropped it; TarvikMac is "
        "still running. Start it again with: tarvikmac logs -f");
}

// pair
inline QString pairingHeading() {
    return QStringLiteral("Pairing mode is on. Enter this code in Tarvik on your iPhone:");
}
inline QString pairingAddress(const QString& address, int port) {
    return QStringLiteral("Address: %1 (pairing port %2)").arg(address).arg(port);
}
inline QString expiresIn(const QString& time) {
    return QStringLiteral("Expires in ") + time;
}
inline QString pairedWith(const QString& device) {
    return QStringLiteral("Paired with ") + device;
}
inline QString pairingCancelled() {
    return QStringLiteral("Pairing cancelled; pairing mode is off.");
}
inline QString pairingCodeReplaced() {
    return QStringLiteral("A new pairing code was made in TarvikMac; this one no longer works.");
}

// devices
inline QString noPairedDevices() {
    return QStringLiteral("No paired devices.");
}
inline QString devicePairedOn(const QString& date) {
    return QStringLiteral("paired ") + date;
}
inline QString deviceDateUnknown() {
    return QStringLiteral("date unknown");
}
inline QString deviceCanConnect() {
    return QStringLiteral("can connect");
}
inline QString deviceKeyGone() {
    return QStringLiteral("key no longer in authorized_keys");
}
// After the removal question, on the same line.
inline QString yesOrNo() {
    return QStringLiteral(" [y/N] ");
}
inline QString removeNeedsYes() {
    return QStringLiteral("Not removing without a confirmation: no terminal to ask on. Run it "
                          "again with --yes.");
}
inline QString notRemoved() {
    return QStringLiteral("Not removed.");
}
inline QString noSuchDevice(const QString& what) {
    return QStringLiteral("No paired device is named \"%1\" or has that fingerprint; see: "
                          "tarvikmac devices")
        .arg(what);
}
// How to name a device when its name does not tell which one.
inline QString byFingerprint() {
    return QStringLiteral("name the one to remove by its fingerprint");
}
inline QString ambiguousDevice(const QString& what) {
    return QStringLiteral("More than one device is named \"%1\"; ").arg(what) + byFingerprint() +
           u':';
}
inline QString nameIsAFingerprint(const QString& what) {
    return QStringLiteral("\"%1\" is one device's name and another device's fingerprint; ")
               .arg(what) +
           byFingerprint() +
           QStringLiteral(", written with \"SHA256:\" if you left it out or without it if you "
                          "wrote it:");
}
inline QString deviceListProblem(const QString& problem) {
    return QStringLiteral("Warning: ") + problem;
}

// status: the lines after the checks
inline QString statusHost() {
    return QStringLiteral("Host");
}
inline QString statusUser() {
    return QStringLiteral("User");
}
inline QString statusAddress() {
    return QStringLiteral("Address");
}
inline QString statusTailscale() {
    return QStringLiteral("Tailscale");
}
inline QString statusTailscaleOff() {
    return QStringLiteral("not connected");
}
inline QString statusPorts() {
    return QStringLiteral("Ports");
}
inline QString statusPortsValue(qint64 port, bool running, qint64 pairingPort) {
    return QStringLiteral("server %1 (%2), pairing %3")
        .arg(port)
        .arg(running ? QStringLiteral("running") : QStringLiteral("stopped"))
        .arg(pairingPort);
}
inline QString statusReady() {
    return QStringLiteral("Ready");
}
inline QString statusReadyValue(bool ready) {
    return ready ? QStringLiteral("yes") : QStringLiteral("no");
}

// Requests the control socket refuses
inline QString requestTooLong() {
    return QStringLiteral("request too long");
}
inline QString requestNotUtf8() {
    return QStringLiteral("request is not UTF-8 text");
}
inline QString requestEmpty() {
    return QStringLiteral("empty request");
}
inline QString requestNeedsArgument(const QString& word) {
    return QStringLiteral("%1 needs an argument").arg(word);
}
inline QString requestTakesNoArguments(const QString& word) {
    return QStringLiteral("%1 takes no arguments").arg(word);
}
inline QString requestUnknown(const QString& shown) {
    return QStringLiteral("unknown request \"%1\"").arg(shown);
}

// Error replies of the program
inline QString replyNotReady() {
    return QStringLiteral("TarvikMac is still starting up");
}
inline QString replyForeignUser(quint32 uid) {
    return QStringLiteral("connection from ") + DiagnosticTexts::userId(uid) +
           QStringLiteral(" refused; this TarvikMac belongs to another user");
}
inline QString replyStartFailed(const QString& why) {
    return QStringLiteral("the server did not start: ") + why;
}
inline QString replyStartFailedUnknown() {
    return QStringLiteral("the server did not start; see: tarvikmac logs");
}
inline QString replyChecksTimedOut() {
    return QStringLiteral("the readiness checks did not finish");
}
inline QString replyServerOff() {
    return QStringLiteral("the server is not running, so no phone can reach this computer; start "
                          "it with: tarvikmac start");
}
// `error`: the errno that told why, or 0.
inline QString replyListenerDown(int port, int error = 0) {
    return QStringLiteral("the pairing listener could not open TCP port %1%2, so no phone can "
                          "reach it; free the port, then run: tarvikmac pair")
        .arg(port)
        .arg(error == 0 ? QString() : QStringLiteral(" (") + systemErrorText(error) + u')');
}
inline QString consoleRefusedPeer(quint32 uid) {
    return CoreTexts::supervisorPrefix() + QStringLiteral("Refused a control connection from ") +
           DiagnosticTexts::userId(uid);
}

// tarvikmac fix
inline QString nothingToFix() {
    return QStringLiteral("Nothing to fix: every check that can be fixed here has passed.");
}
inline QString wouldDo() {
    return QStringLiteral("TarvikMac can fix these without a password:");
}
inline QString listItem(const QString& description) {
    return QStringLiteral("  - ") + description;
}
inline QString askToFix() {
    return QStringLiteral("Fix them now? [y/N] ");
}
inline QString notFixed() {
    return QStringLiteral("Nothing was changed.");
}
inline QString needsYes() {
    return QStringLiteral("Not a terminal: add --yes to fix without asking.");
}
inline QString fixedLine(const QString& what) {
    return QStringLiteral("Fixed: ") + what;
}
inline QString notFixedLine(const QString& description, const QString& why) {
    return QStringLiteral("Not fixed: %1: %2").arg(description, why);
}
inline QString administratorIntro() {
    return QStringLiteral("For the rest, run these in a terminal:");
}
// Without a running TarvikMac nothing here can start the server.
inline QString startTarvikMac() {
    return QStringLiteral("Start TarvikMac, which starts the Eternal Terminal server");
}
inline QString startTarvikMacCommand() {
    return QStringLiteral("tarvikmac --headless");
}
inline QString commandItem(const QString& command) {
    return QStringLiteral("  ") + command;
}
inline QString unknownFix(const QString& name) {
    return QStringLiteral("unknown fix: %1").arg(name);
}

} // namespace ControlTexts
