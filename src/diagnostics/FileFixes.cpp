/*
 * Repairs ~/.ssh or its authorized_keys and words the result for the user. runFileFix() picks the
 * mode helper for the id, and outcomeOf() turns what the helper reports into a FixOutcome whose
 * text names the item concerned. isFileFix() tells beforehand which ids belong here. Nothing is
 * kept between calls, so the result rests on the id, the home folder and what is on disk at that
 * moment.
 */
#include "diagnostics/FileFixes.h"

#include "diagnostics/FixTexts.h"
#include "diagnostics/LocalChecks.h"
#include "platform/OwnerModeFix.h"

namespace {

using Kind = ModeFixResult::Kind;

// Has to match the 0600 written out in checkAuthorizedKeys(): with another value here, a repaired
// file would still fail its check.
constexpr mode_t kKeysFileMode = 0600;

FixOutcome outcomeOf(const ModeFixResult& result, QString what, bool isFolder,
                     const QString& createdText, const QString& changedText) {
    // A fix of the keys file can stop at the folder around it. The text must then name ~/.ssh: for
    // wrongType it says "~/.ssh is not a folder", not that authorized_keys is no regular file.
    if (result.aboutFolder) {
        what = FixTexts::sshFolder();
        isFolder = true;
    }
    switch (result.kind) {
    case Kind::created:
        return FixOutcome::done(createdText);
    case Kind::changed:
        return FixOutcome::done(changedText);
    case Kind::unchanged:
        return FixOutcome::unchanged(FixTexts::alreadyFine(what));
    case Kind::symbolicLink:
        return FixOutcome::refused(FixTexts::isSymbolicLink(what));
    case Kind::notOwned:
        return FixOutcome::refused(FixTexts::notYourOwn(what));
    case Kind::wrongType:
        return FixOutcome::refused(isFolder ? FixTexts::notAFolder(what)
                                            : FixTexts::notARegularFile(what));
    case Kind::folderMissing:
        return FixOutcome::refused(FixTexts::folderMissing());
    case Kind::failed:
        break;
    }
    return FixOutcome::failed(FixTexts::couldNotChange(what, result.failure.error));
}

} // namespace

bool isFileFix(FixId id) {
    switch (id) {
    case FixId::createSshDirectory:
    case FixId::sshDirectoryMode:
    case FixId::createAuthorizedKeys:
    case FixId::authorizedKeysMode:
        return true;
    case FixId::startServer:
    case FixId::enableRemoteLogin:
    case FixId::stopEtService:
    case FixId::startDnsSd:
    case FixId::openFirewallPorts:
        break;
    }
    return false;
}

FixOutcome runFileFix(FixId id, const QString& homeDir) {
    const QString folder = homeDir + QStringLiteral("/.ssh");
    const QString keys = QStringLiteral("authorized_keys");
    switch (id) {
    case FixId::createSshDirectory:
    case FixId::sshDirectoryMode: {
        // Both ids make the same call, so the text follows what was done, not what was asked for.
        // The mode is the constant checkSSHDirectory() compares with.
        const ModeFixResult result = fixFolderMode(folder, kSshDirectoryMode);
        return outcomeOf(result, FixTexts::sshFolder(), true, FixTexts::sshFolderCreated(),
                         FixTexts::sshFolderModeSet(result.foundMode));
    }
    case FixId::createAuthorizedKeys:
    case FixId::authorizedKeysMode: {
        // Only the missing file's fix creates one: a file that vanished
        // since the check is not brought back by a mode fix.
        const ModeFixResult result = id == FixId::createAuthorizedKeys
                                         ? fixFileMode(folder, keys, kKeysFileMode)
                                         : fixExistingFileMode(folder, keys, kKeysFileMode);
        return outcomeOf(result, FixTexts::keysFile(), false, FixTexts::keysFileCreated(),
                         FixTexts::keysFileModeSet(result.foundMode));
    }
    case FixId::startServer:
    case FixId::enableRemoteLogin:
    case FixId::stopEtService:
    case FixId::startDnsSd:
    case FixId::openFirewallPorts:
        break;
    }
    // This refusal has no reason to show, so ask isFileFix() before calling.
    return FixOutcome::refused(QString());
}
