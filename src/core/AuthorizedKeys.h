#pragma once

#include "core/OurKeyEntries.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Why the key file could not be read or changed, or a key not stored: the
// full text for the console and the Devices tab, and the shorter one for
// the in-app log.
struct KeyFileError {
    QString description;
    QString localizedDescription;
};

// "\n# Tarvik Terminal - Added on yyyy-MM-dd\n{key}\n", as UTF-8.
QByteArray authorizedKeysEntry(const QString& publicKey, const QDate& date);

// Appends the entry for `publicKey` to {homeDir}/.ssh/authorized_keys in one
// write followed by fsync. Creates .ssh (0700) and the file (0600) only when
// missing; existing ones keep their modes. On failure the earlier content of
// the file is left as it was.
std::optional<KeyFileError> appendAuthorizedKey(const QString& homeDir, const QString& publicKey,
                                                const QDate& date);

struct KeyInstall {
    enum class Outcome { added, alreadyPresent, failed };
    Outcome outcome = Outcome::failed;
    std::optional<KeyFileError> error; // failed
};
// The pairing's form of appendAuthorizedKey: a key that already stands in
// an entry of ours is not added again (a phone that asks twice gets one
// entry). A key file that cannot be read whole is not touched. `known`,
// when given, is the caller's last read of the file (see readOurKeys).
KeyInstall installAuthorizedKeyOnce(const QString& homeDir, const QString& publicKey,
                                    const QDate& date, ParsedKeyFile* known = nullptr);

// Removes the temporary copies a killed removal left beside the key file;
// their paths. Only one of our processes that holds the edit lock may.
QStringList removeStaleKeyFileCopies(const QString& homeDir);

// {homeDir}/.ssh/authorized_keys.
QString authorizedKeysPath(const QString& homeDir);

// Our entries of the key file; none when there is no file.
struct OurKeysRead {
    QList<OurKeyEntry> entries;
    std::optional<KeyFileError> error;
};
// `known`, when given, holds the caller's last read of the file: bytes
// that did not change, or only grew, are not read for entries again. It is
// updated to this read.
OurKeysRead readOurKeys(const QString& homeDir, ParsedKeyFile* known = nullptr);

// Only our entries whose key has one of `fingerprints`: one phone found
// among thousands without the fingerprint of each.
// `scan` is the caller's scan of the file, reused while the bytes are the
// same and updated to this read.
OurKeysRead readOurKeysWith(const QString& homeDir, const QStringList& fingerprints,
                            KeyFileScan& scan);

struct KeyFileRemoval {
    enum class Outcome { removed, notFound, failed };
    Outcome outcome = Outcome::failed;
    int entriesRemoved = 0;
    bool keptElsewhere = false; // a line not added by us still holds the key
    std::optional<KeyFileError> error;
};
// Takes our entries for the key with `fingerprint` out of the key file and
// leaves every other byte, the mode and the owner as they were. The file is
// replaced atomically; one that changes while we work is read again, never
// overwritten. A symbolic link at the file's place stays a link: the file
// it points to is edited. `beforeLastLook` is for tests (see
// replaceIfUnchanged); `known` as for readOurKeys, else `scan` as for
// readOurKeysWith.
KeyFileRemoval removeAuthorizedKey(const QString& homeDir, const QString& fingerprint,
                                   const std::function<void()>& beforeLastLook = {},
                                   ParsedKeyFile* known = nullptr, KeyFileScan* scan = nullptr);
