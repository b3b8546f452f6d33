#pragma once

#include "core/DeviceRecords.h"
#include "core/OurKeyEntries.h"

#include <QList>
#include <QString>
#include <QStringList>

// One line of the device list: a recorded phone, or a key of ours in
// authorized_keys that no record knows (paired before records were kept).
struct DeviceEntry {
    QString name; // empty for a key no record knows
    QString keyType;
    QString fingerprint;
    QString pairedOn;          // yyyy-MM-dd
    bool isRecorded = false;   // a record knows it
    bool isAuthorized = false; // its key is still in authorized_keys

    friend bool operator==(const DeviceEntry&, const DeviceEntry&) = default;
};

// The records in their order, then the unknown keys in file order; a key
// that stands twice is one entry. A record whose pairing or removal is
// under way counts only while its key is in the file.
QList<DeviceEntry> mergeDevices(const QList<DeviceRecord>& records, const QList<OurKeyEntry>& keys);

// What a start does with the pairings and removals a crash cut short: a
// pairing whose key is in the file is complete, one whose key is not is
// dropped; a removal is finished (its record dropped, its key to remove).
struct SettledRecords {
    QList<DeviceRecord> records;
    QStringList keysToRemove; // fingerprints
};
SettledRecords settleRecords(const QList<DeviceRecord>& records, const QList<OurKeyEntry>& keys);

struct DeviceMatch {
    enum class Outcome { found, notFound, ambiguous };
    Outcome outcome = Outcome::notFound;
    QList<DeviceEntry> matches;
    // Ambiguous because the text is one device's fingerprint and another's
    // name.
    bool nameIsAFingerprint = false;
};
// Finds what the user named: a fingerprint (with or without "SHA256:"), or
// a name, compared without regard to case. A text that is one device's
// fingerprint and another's name is ambiguous: nothing is removed on a
// guess, and the fingerprint written the other way (with or without
// "SHA256:") still names the device alone.
DeviceMatch matchDevice(const QList<DeviceEntry>& entries, const QString& nameOrFingerprint);

// The fingerprints `nameOrFingerprint` may name, as matchDevice reads it:
// the text as a fingerprint, and those of the records with that name.
// matchDevice over the entries of these alone finds what it finds over all.
QStringList fingerprintsNamedBy(const QList<DeviceRecord>& records,
                                const QString& nameOrFingerprint);

// The name a person reads: the recorded one, or "added by TarvikMac".
QString deviceDisplayName(const DeviceEntry& entry);
// "Remove Work iPhone? It will no longer be able to connect."; for a phone
// whose key is gone already, that only the list loses it.
QString removeQuestion(const DeviceEntry& entry);
