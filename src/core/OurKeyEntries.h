#pragma once

#include "core/KeyFingerprint.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The entries TarvikMac added to an authorized_keys file: a comment line
// "# Tarvik Terminal - Added on …" with the key line right under it. Keys
// without that comment line were added by someone else and are none of ours.
struct OurKeyEntry {
    // Byte offsets into the file: the comment line's start, and the end of
    // the key line including its line break (or the end of the file).
    qsizetype start = 0;
    qsizetype end = 0;
    QString addedOn;    // what the comment line says after "Added on "
    QByteArray keyLine; // without its line break
    KeyIdentity identity;
};

// Every one of our entries, in file order. Line breaks may be "\n" or
// "\r\n"; the last line may lack one. A comment line whose next line is no
// readable key is no entry, and so is one our append could not have
// written (no date as we write it, or at the very start of the file).
QList<OurKeyEntry> ourKeyEntries(const QByteArray& content);

// A key file's bytes with its entries.
struct ParsedKeyFile {
    QByteArray content;
    QList<OurKeyEntry> entries;
};
// The entries of `content`, reusing those read from an earlier version of
// the file: all of them when nothing changed, the earlier ones when lines
// were only appended (as a pairing does). Otherwise read anew.
ParsedKeyFile parseKeyFile(const QByteArray& content, ParsedKeyFile earlier);

struct KeyRemoval {
    QByteArray content; // the file without the removed entries
    int removed = 0;    // how many of our entries held the key
    // The same key also stands on a line that is not ours, which is kept:
    // the key can still log in.
    bool keptElsewhere = false;
};
// Where each entry of ours stands and its key's SHA256 digest: enough to
// find or remove one key among thousands without writing out the
// fingerprint of each. Kept by a caller for the bytes it read, so a find
// and the removal after it scan the file once.
struct ScannedEntry {
    qsizetype start = 0;
    qsizetype end = 0;
    KeyDigest digest;
};
struct KeyFileScan {
    QByteArray content;
    QList<ScannedEntry> entries;
};
KeyFileScan scanKeyFile(const QByteArray& content);

// The entries whose key has one of the `digests` (see fingerprintDigest).
QList<OurKeyEntry> ourKeyEntriesOf(const KeyFileScan& scan, const QList<KeyDigest>& digests);

// Takes out the comment line and key line of every entry of ours whose key
// has `fingerprint`, and the empty line our append put before it; every
// other byte stays where it was.
KeyRemoval removeOurKey(const QByteArray& content, const QString& fingerprint);
// The same over a scan of the content, or with its entries read already.
KeyRemoval removeOurKey(const KeyFileScan& scan, const QString& fingerprint);
KeyRemoval removeOurKey(const QByteArray& content, const QList<OurKeyEntry>& entries,
                        const QString& fingerprint);
