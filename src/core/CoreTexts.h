/*
 * Builds the wording of log lines, console lines, questions and error messages from plain values,
 * keeping no state. The log lines go through tag(), which puts the prefix in front and the newline
 * behind; the other texts are returned bare. Short lower-case reasons are phrased to stand after a
 * colon in a longer sentence. The functions that take a failure, such as settingsProblem(),
 * keyFileError() and deviceListProblem(), choose the words by the step that failed and add the
 * errno's text where the step alone does not tell enough.
 */
#pragma once

#include "core/AuthorizedKeys.h"
#include "core/DeviceRecords.h"
#include "platform/FileStepError.h"
#include "platform/SystemError.h"

#include <QFileInfo>
#include <QString>

// Every line the core writes (pairing, paired devices, settings), in one
// place so tests can name them. Log lines end in "\n"; console lines do not
// (the console adds it).
namespace CoreTexts {

// Ends in a space, because tag() joins the text straight onto it.
inline QString supervisorPrefix() {
    return QStringLiteral("[TarvikMac] ");
}
// The text comes without a prefix or newline of its own: "Pairing mode disabled" becomes
// "[TarvikMac] Pairing mode disabled" and one newline. A text that already ended in a newline
// would leave an empty line in the log.
inline QString tag(const QString& text) {
    return supervisorPrefix() + text + u'\n';
}

// Settings file: why it was not used.
inline QString settingsNotRegular() {
    // This reason and the three below have no capital and no full stop, since settingsNotUsed()
    // and settingsNotSaved() put theirs after a colon and add the stop themselves.
    return QStringLiteral("it is not a regular file");
}
inline QString settingsSymbolicLink() {
    return QStringLiteral("it is a symbolic link");
}
inline QString settingsUnreadable() {
    return QStringLiteral("it could not be read as a settings file");
}
inline QString settingsWriteFailed() {
    return QStringLiteral("it could not be written");
}
// The one way a settings file's failure reads.
inline QString settingsProblem(const FileStepError& failure) {
    // The first three steps are told by what was found, whatever errno the failure holds. The
    // others end at the errno's text below.
    switch (failure.step) {
    case FileStepError::Step::notRegular:
        return settingsNotRegular();
    case FileStepError::Step::symbolicLink:
        return settingsSymbolicLink();
    case FileStepError::Step::undecodable:
        return settingsUnreadable();
    case FileStepError::Step::write:
        // QSettings tells no errno for a failed save.
        if (failure.error == 0)
            return settingsWriteFailed();
        // A write that does carry an errno is told by its system text, like the steps under
        // default.
        break;
    default:
        break;
    }
    return systemErrorText(failure.error);
}
// The file is not used at all: changes last until the program ends.
inline QString settingsNotUsed(const QString& path, const QString& why) {
    // Both texts go in with one arg() call, which fills the places in a single pass. With two
    // chained calls, a path that contains "%2" would have the reason put into it.
    return QStringLiteral("Settings are not read from or saved to %1: %2. Changes last until "
                          "TarvikMac quits.")
        .arg(path, why);
}
inline QString settingsNotSaved(const QString& path, const QString& why) {
    return QStringLiteral("Settings could not be saved to %1: %2.").arg(path, why);
}
// Pairing listener and pairing mode
inline QString logListenerStarted() {
    return tag(QStringLiteral("Bonjour listener started (iOS can discover)"));
}
inline QString consolePairingActive(const QString& ip) {
    return QStringLiteral("Pairing Mode Active. IP: ") + ip;
}
inline QString logPairingEnabled() {
    return tag(QStringLiteral("Pairing mode enabled."));
}
inline QString logPairingDisabled() {
    return tag(QStringLiteral("Pairing mode disabled"));
}
inline QString logPairingLockedOut(int wrongCodes) {
    return tag(QStringLiteral("Pairing mode disabled after %1 wrong codes").arg(wrongCodes));
}
inline QString logPairedWith(const QString& device) {
    // The device name comes from outside, and joining it with + keeps a "%1" in it as plain text.
    return tag(QStringLiteral("Paired with ") + device);
}
// Key file
// The step that failed, before the file's path or name: "Could not write to".
inline QString keyFileStep(FileStepError::Step step) {
    using Step = FileStepError::Step;
    // The steps that keyFileFound() words have no case here and give an empty text; keyFileError()
    // asks that function first, so they do not get this far.
    switch (step) {
    case Step::inspect:
        return QStringLiteral("Could not inspect");
    case Step::create:
        return QStringLiteral("Could not create");
    case Step::setPermissions:
        return QStringLiteral("Could not set permissions of");
    case Step::open:
        return QStringLiteral("Could not open");
    case Step::read:
        return QStringLiteral("Could not read");
    case Step::append:
        return QStringLiteral("Could not write to");
    case Step::close:
        return QStringLiteral("Could not close");
    case Step::setMode:
        return QStringLiteral("Could not set the mode of");
    case Step::setOwner:
        return QStringLiteral("Could not set the owner of");
    case Step::write:
        return QStringLiteral("Could not write");
    case Step::rename:
        return QStringLiteral("Could not rename");
    default:
        return {};
    }
}
// What was found instead of a key file we may edit, after its path or name.
inline QString keyFileFound(FileStepError::Step step, qint64 limitMiB) {
    using Step = FileStepError::Step;
    // An empty result tells keyFileError() that an operation failed, not that the wrong thing was
    // found, and that keyFileStep() has the words.
    switch (step) {
    case Step::notRegular:
        return QStringLiteral("not a regular file");
    case Step::danglingLink:
        return QStringLiteral("a symbolic link that leads nowhere");
    case Step::tooLarge:
        return QStringLiteral("too large to read (over %1 MiB); nothing was changed").arg(limitMiB);
    case Step::keptChanging:
        return QStringLiteral("kept changing while it was edited; try again");
    default:
        return {};
    }
}
// The console's text names the path and the errno, the in-app log's only
// the file's name; `limitMiB` is what a tooLarge file was over.
inline KeyFileError keyFileError(const FileStepError& failure, qint64 limitMiB) {
    // The part after the last slash: "/a/.ssh/authorized_keys" gives "authorized_keys".
    const QString name = QFileInfo(failure.path).fileName();
    // What was found explains itself, so these texts leave the errno out. In both returns the
    // console's text comes first and the log's second; swapped, the full path would land in the
    // in-app log.
    if (const QString found = keyFileFound(failure.step, limitMiB); !found.isEmpty())
        return {QStringLiteral("%1: %2").arg(failure.path, found),
                QStringLiteral("%1: %2").arg(name, found)};
    // For the step append with errno 13, the console's text is "Could not write to", the path, the
    // system's reason and "(errno 13)"; the log's has the bare file name and ends after the
    // reason.
    const QString step = keyFileStep(failure.step);
    const QString reason = systemErrorText(failure.error);
    return {
        QStringLiteral("%1 %2: %3 (errno %4)").arg(step, failure.path, reason).arg(failure.error),
        QStringLiteral("%1 %2: %3").arg(step, name, reason)};
}

// Key installation
inline QString consoleKeyAdded() {
    return QStringLiteral("Successfully added key to authorized_keys");
}
inline QString logKeyAdded() {
    return tag(QStringLiteral("Pairing successful - key added"));
}
inline QString consoleKeyFailed(const QString& error) {
    return QStringLiteral("Failed to save key: ") + error;
}
inline QString logKeyFailed(const QString& error) {
    return tag(QStringLiteral("Pairing failed: ") + error);
}
// The device list (devices.json)
inline QString deviceListNotRegular(const QString& path) {
    return QStringLiteral("%1 is not a regular file").arg(path);
}
inline QString deviceListUnreadable(const QString& path, int error) {
    // The path is handed to pathErrorText() along with the errno and has no place of its own here.
    return QStringLiteral("Cannot read %1").arg(pathErrorText(path, error));
}
inline QString deviceListTooLarge(const QString& path) {
    return QStringLiteral("%1 is too large to be a device list").arg(path);
}
inline QString deviceListUndecodable(const QString& path, const QString& why) {
    // The reason is a fragment from recordsProblem(), as in: devices.json cannot be read: no
    // "devices" list.
    return QStringLiteral("%1 cannot be read: %2").arg(path, why);
}
inline QString deviceListNotMovedAside(const QString& path) {
    // Takes no errno, because a failed QFile::rename gives none: save() stores 0 there, and the
    // system's text for 0 would not describe a failure.
    return QStringLiteral("Cannot move the unreadable %1 aside").arg(path);
}
inline QString deviceListNotWritten(const QString& path, int error) {
    return QStringLiteral("Cannot write %1: %2").arg(path, systemErrorText(error));
}
// Why its bytes are no device list.
inline QString deviceListNotJson(const QString& why, qint64 offset) {
    // A parser text "illegal value" with offset 12 reads "not JSON (illegal value at byte 12)".
    return QStringLiteral("not JSON (%1 at byte %2)").arg(why).arg(offset);
}
inline QString deviceListNoDevices() {
    // Also stands for JSON whose top level is no object, such as a bare array:
    // decodeDeviceRecords() reports both as noDevices.
    return QStringLiteral("no \"devices\" list");
}
inline QString deviceListTooNew() {
    return QStringLiteral("written by a newer TarvikMac");
}
inline QString deviceListNoFingerprint() {
    // Covers an item of the list that is no object, and a fingerprint that does not start with
    // "SHA256:", as well as a missing one.
    return QStringLiteral("a device without a fingerprint");
}
inline QString recordsProblem(const RecordsProblem& problem) {
    // There is no default case, so a compiler that warns about unhandled enum values points here
    // when a Kind is added. The kind none leaves the switch and gives an empty text.
    switch (problem.kind) {
    case RecordsProblem::Kind::none:
        break;
    case RecordsProblem::Kind::notJson:
        return deviceListNotJson(problem.parserText, problem.offset);
    case RecordsProblem::Kind::noDevices:
        return deviceListNoDevices();
    case RecordsProblem::Kind::tooNew:
        return deviceListTooNew();
    case RecordsProblem::Kind::noFingerprint:
        return deviceListNoFingerprint();
    }
    return {};
}
// The one way the record file's failures read.
inline QString deviceListProblem(const DeviceRecordFile::Problem& problem) {
    // A reference into `problem`, used only while this call runs.
    const QString& path = problem.failure.path;
    // Only undecodable looks at problem.decoding, as load() fills that part for this step alone. A
    // failed read takes the default and is told by its errno.
    switch (problem.failure.step) {
    case FileStepError::Step::notRegular:
        return deviceListNotRegular(path);
    case FileStepError::Step::tooLarge:
        return deviceListTooLarge(path);
    case FileStepError::Step::undecodable:
        return deviceListUndecodable(path, recordsProblem(problem.decoding));
    default:
        return deviceListUnreadable(path, problem.failure.error);
    }
}
// For a failed save (SaveResult::failure set).
inline QString deviceListNotSaved(const DeviceRecordFile::SaveResult& saved) {
    // saved.failure is dereferenced without a check, so a caller tests it first. movingAside
    // decides before the errno is used, because a failed move carries 0 there.
    if (saved.movingAside)
        return deviceListNotMovedAside(saved.failure->path);
    return deviceListNotWritten(saved.failure->path, saved.failure->error);
}

// Paired devices
// A key of ours from before records were kept has no name.
inline QString deviceUnnamed() {
    return QStringLiteral("added by TarvikMac");
}
// For an entry whose isAuthorized is false: no key is left to take out, so the question does not
// speak of losing the connection.
inline QString removeRecordQuestion(const QString& name) {
    return QStringLiteral("Remove %1 from the list? Its key is no longer in authorized_keys.")
        .arg(name);
}
// Names the fingerprint, since several unnamed keys would otherwise be asked about in the same
// words.
inline QString unnamedKey(const QString& fingerprint) {
    return QStringLiteral("the key %1 (added by TarvikMac)").arg(fingerprint);
}
// `who` is a device's name or the phrase from unnamedKey(), so it has to fit in the middle of a
// sentence.
inline QString removeDeviceQuestion(const QString& who) {
    return QStringLiteral("Remove %1? It will no longer be able to connect.").arg(who);
}
inline QString logDeviceRemoved(const QString& name, const QString& fingerprint) {
    // The fingerprint goes along because two devices may bear the same name, and the log line
    // should still tell which key went.
    return tag(QStringLiteral("Removed %1 (%2) from authorized_keys").arg(name, fingerprint));
}
inline QString logDeviceRemoveFailed(const QString& name, const QString& why) {
    return tag(QStringLiteral("Could not remove %1: %2").arg(name, why));
}
inline QString devicesBusy() {
    return QStringLiteral("Another TarvikMac process is changing the paired devices; try again.");
}
inline QString devicesLockFailed(const QString& why) {
    return QStringLiteral("Could not lock the paired devices: ") + why;
}
// What a removal or a rename tells the user.
inline QString unreadableKey() {
    return QStringLiteral("not a key TarvikMac can read");
}
inline QString noDeviceWith(const QString& fingerprint) {
    return QStringLiteral("No paired device has %1.").arg(fingerprint);
}
inline QString deviceRemoved(const QString& name) {
    return QStringLiteral("Removed %1.").arg(name);
}
inline QString deviceNotRemoved(const QString& name, const QString& why) {
    // Has no full stop of its own, because `why` ends the line and may bring one, as devicesBusy()
    // does.
    return QStringLiteral("Could not remove %1: %2").arg(name, why);
}
inline QString keyKeptElsewhere(const QString& name) {
    // The user must learn this, since the device is gone from our entries and yet keeps its access
    // through the other line.
    return QStringLiteral("%1's key also stands on a line of authorized_keys that TarvikMac did "
                          "not add. That line was left as it is, so it can still connect.")
        .arg(name);
}
inline QString emptyDeviceName() {
    return QStringLiteral("A name cannot be empty.");
}
inline QString deviceRenamed(const QString& name) {
    return QStringLiteral("Renamed to %1.").arg(name);
}
inline QString logPairingNotConfirmed(const QString& why) {
    // The promise in brackets rests on settleRecords(): a record still at the stage pairing
    // becomes complete when its key is found in the file. Change the two together.
    return tag(QStringLiteral("The key is in authorized_keys, but its record could not be "
                              "completed (the next start completes it): ") +
               why);
}
inline QString logStaleCopyRemoved(const QString& path) {
    return tag(QStringLiteral("Removed %1, left by an edit that was cut short").arg(path));
}
inline QString logDeviceFileKept(const QString& path) {
    // The path is the new name the unreadable file was given, such as SaveResult::keptBadFileAs,
    // not that of the list itself.
    return tag(QStringLiteral("The device list could not be read; kept it as %1").arg(path));
}

} // namespace CoreTexts
