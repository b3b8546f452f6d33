#include "core/AuthorizedKeys.h"

#include "core/CoreTexts.h"
#include "platform/DurableAppend.h"
#include "platform/FileReplace.h"

#include <QElapsedTimer>

#include <cerrno>
#include <utility>

namespace {
constexpr mode_t kSshDirMode = 0700;
constexpr mode_t kKeyFileMode = 0600;
// Far above any real key file (a hundred keys take tens of KiB); read
// whole up to here, and a bigger one is reported and left alone.
constexpr qint64 kKeyFileLimit = 64 * 1024 * 1024;
// A file that keeps changing under us is left alone after this many reads
// and this long: on a busy machine one read and write may outlast the gap
// between a writer's lines.
constexpr int kReadAttempts = 5;
constexpr qint64 kChangingForMs = 2000;

using Step = FileStepError::Step;

// The one way a key file's failure becomes its two texts.
KeyFileError errorFor(const FileStepError& failure) {
    return CoreTexts::keyFileError(failure, kKeyFileLimit / (1024 * 1024));
}

struct KeyFileSnapshot {
    QString path;                         // where edits land: the file itself, or a link's target
    std::optional<FileSnapshot> snapshot; // nothing: no file
    std::optional<KeyFileError> error;
    bool tooLarge = false;
};

KeyFileSnapshot readKeyFile(const QString& homeDir) {
    const QString linkOrFile = authorizedKeysPath(homeDir);
    KeyFileSnapshot result;
    result.path = editablePath(linkOrFile);
    if (result.path.isEmpty()) {
        result.error = errorFor({Step::danglingLink, linkOrFile, 0});
        return result;
    }
    const SnapshotRead read = readSnapshot(result.path, kKeyFileLimit);
    switch (read.outcome) {
    case SnapshotRead::Outcome::read:
        result.snapshot = read.snapshot;
        break;
    case SnapshotRead::Outcome::missing:
        break;
    case SnapshotRead::Outcome::notRegular:
        result.error = errorFor({Step::notRegular, result.path, 0});
        break;
    case SnapshotRead::Outcome::failed:
        result.tooLarge = read.error == EFBIG;
        result.error =
            errorFor({result.tooLarge ? Step::tooLarge : Step::read, result.path, read.error});
        break;
    }
    return result;
}

// The entries of `bytes`; through `known` when the caller keeps one.
QList<OurKeyEntry> entriesOf(const QByteArray& bytes, ParsedKeyFile* known) {
    if (!known)
        return ourKeyEntries(bytes);
    *known = parseKeyFile(bytes, std::move(*known));
    return known->entries;
}
// `scan` when it is of `bytes`; else a scan of them, kept there.
const KeyFileScan& scanOf(const QByteArray& bytes, KeyFileScan& scan) {
    if (scan.content != bytes)
        scan = scanKeyFile(bytes);
    return scan;
}
} // namespace

QString authorizedKeysPath(const QString& homeDir) {
    return homeDir + QStringLiteral("/.ssh/authorized_keys");
}

OurKeysRead readOurKeys(const QString& homeDir, ParsedKeyFile* known) {
    const KeyFileSnapshot file = readKeyFile(homeDir);
    if (file.error)
        return {{}, file.error};
    if (!file.snapshot)
        return {};
    return {entriesOf(file.snapshot->bytes, known), std::nullopt};
}

OurKeysRead readOurKeysWith(const QString& homeDir, const QStringList& fingerprints,
                            KeyFileScan& scan) {
    const KeyFileSnapshot file = readKeyFile(homeDir);
    if (file.error)
        return {{}, file.error};
    if (!file.snapshot)
        return {};
    QList<KeyDigest> digests;
    for (const QString& fingerprint : fingerprints) {
        if (const std::optional<KeyDigest> digest = fingerprintDigest(fingerprint))
            digests.append(*digest);
    }
    return {ourKeyEntriesOf(scanOf(file.snapshot->bytes, scan), digests), std::nullopt};
}

KeyFileRemoval removeAuthorizedKey(const QString& homeDir, const QString& fingerprint,
                                   const std::function<void()>& beforeLastLook,
                                   ParsedKeyFile* known, KeyFileScan* scan) {
    KeyFileScan ownScan;
    if (!scan)
        scan = &ownScan;
    KeyFileRemoval result;
    QElapsedTimer editing;
    editing.start();
    for (int attempt = 0; attempt < kReadAttempts || editing.elapsed() < kChangingForMs;
         ++attempt) {
        const KeyFileSnapshot file = readKeyFile(homeDir);
        if (file.error) {
            result.error = file.error;
            return result;
        }
        if (!file.snapshot) {
            result.outcome = KeyFileRemoval::Outcome::notFound;
            return result;
        }
        // The caller's read of these very bytes serves; else the one key
        // is found by its digest, without every fingerprint.
        const QByteArray& bytes = file.snapshot->bytes;
        const KeyRemoval removal = known && known->content == bytes
                                       ? removeOurKey(bytes, known->entries, fingerprint)
                                       : removeOurKey(scanOf(bytes, *scan), fingerprint);
        if (removal.removed == 0) {
            result.outcome = KeyFileRemoval::Outcome::notFound;
            return result;
        }
        const ReplaceResult replaced =
            replaceIfUnchanged(file.path, *file.snapshot, removal.content, beforeLastLook);
        switch (replaced.outcome) {
        case ReplaceResult::Outcome::replaced:
            result.outcome = KeyFileRemoval::Outcome::removed;
            result.entriesRemoved = removal.removed;
            result.keptElsewhere = removal.keptElsewhere;
            return result;
        case ReplaceResult::Outcome::changed:
            continue; // someone wrote meanwhile: start over from their file
        case ReplaceResult::Outcome::failed:
            result.error = errorFor(*replaced.failure);
            return result;
        }
    }
    result.error = errorFor({Step::keptChanging, authorizedKeysPath(homeDir), 0});
    return result;
}

QByteArray authorizedKeysEntry(const QString& publicKey, const QDate& date) {
    return QStringLiteral("\n# Tarvik Terminal - Added on %1\n%2\n")
        .arg(date.toString(QStringLiteral("yyyy-MM-dd")), publicKey)
        .toUtf8();
}

std::optional<KeyFileError> appendAuthorizedKey(const QString& homeDir, const QString& publicKey,
                                                const QDate& date) {
    const QString sshDir = homeDir + QStringLiteral("/.ssh");
    const QString keyFile = sshDir + QStringLiteral("/authorized_keys");
    if (const std::optional<FileStepError> failure = ensureFolder(sshDir, kSshDirMode))
        return errorFor(*failure);
    if (const std::optional<FileStepError> failure =
            appendDurably(keyFile, authorizedKeysEntry(publicKey, date), kKeyFileMode))
        return errorFor(*failure);
    return std::nullopt;
}

KeyInstall installAuthorizedKeyOnce(const QString& homeDir, const QString& publicKey,
                                    const QDate& date, ParsedKeyFile* known) {
    const std::optional<KeyIdentity> identity = keyIdentity(publicKey.toUtf8());
    const KeyFileSnapshot file = readKeyFile(homeDir);
    // One we cannot read whole is left alone; anything else that cannot be
    // read (a folder, a FIFO) the append refuses with its own reason.
    if (file.tooLarge)
        return {KeyInstall::Outcome::failed, file.error};
    if (identity && file.snapshot) {
        for (const OurKeyEntry& entry : entriesOf(file.snapshot->bytes, known)) {
            if (entry.identity.fingerprint == identity->fingerprint)
                return {KeyInstall::Outcome::alreadyPresent, std::nullopt};
        }
    }
    if (std::optional<KeyFileError> error = appendAuthorizedKey(homeDir, publicKey, date))
        return {KeyInstall::Outcome::failed, error};
    return {KeyInstall::Outcome::added, std::nullopt};
}

QStringList removeStaleKeyFileCopies(const QString& homeDir) {
    const QString path = editablePath(authorizedKeysPath(homeDir));
    return path.isEmpty() ? QStringList() : removeStaleTemporaries(path);
}
