/*
 * Joins the records of paired devices with our keys found in authorized_keys, and finds devices by
 * what a user typed. The functions keep no state and touch no file: they take lists and return new
 * ones, with the fingerprint as the identity that links a record to a key. mergeDevices() makes
 * the entries to show, which matchDevice() searches and removeQuestion() words; settleRecords()
 * works on the records themselves and returns the keys that are still to be removed.
 */
#include "core/DeviceList.h"

#include "core/CoreTexts.h"

#include <QSet>

QList<DeviceEntry> mergeDevices(const QList<DeviceRecord>& records,
                                const QList<OurKeyEntry>& keys) {
    QSet<QString> inFile;
    inFile.reserve(keys.size());
    for (const OurKeyEntry& key : keys)
        inFile.insert(key.identity.fingerprint);
    QList<DeviceEntry> entries;
    entries.reserve(records.size() + keys.size());
    QSet<QString> listed;
    listed.reserve(records.size() + keys.size());
    for (const DeviceRecord& record : records) {
        // The first record of a fingerprint wins. A complete record is listed even when its key is
        // gone, with isAuthorized false; an unfinished one is left out then.
        if (listed.contains(record.fingerprint) ||
            (record.stage != DeviceRecord::Stage::complete && !inFile.contains(record.fingerprint)))
            continue;
        listed.insert(record.fingerprint);
        // The day is taken in local time: a pairing at 23:30 UTC shows the next day where clocks
        // are two hours ahead.
        entries.append({record.name, record.keyType, record.fingerprint,
                        record.pairedAt.toLocalTime().date().toString(Qt::ISODate), true,
                        inFile.contains(record.fingerprint)});
    }
    for (const OurKeyEntry& key : keys) {
        if (listed.contains(key.identity.fingerprint))
            continue;
        listed.insert(key.identity.fingerprint);
        entries.append(
            {QString(), key.identity.type, key.identity.fingerprint, key.addedOn, false, true});
    }
    return entries;
}

SettledRecords settleRecords(const QList<DeviceRecord>& records, const QList<OurKeyEntry>& keys) {
    QSet<QString> inFile;
    for (const OurKeyEntry& key : keys)
        inFile.insert(key.identity.fingerprint);
    SettledRecords settled;
    // Taken by copy, because the stage may be changed before the record is kept.
    for (DeviceRecord record : records) {
        const bool keyIn = inFile.contains(record.fingerprint);
        switch (record.stage) {
        case DeviceRecord::Stage::complete:
            break;
        case DeviceRecord::Stage::pairing:
            if (!keyIn)
                continue;
            record.stage = DeviceRecord::Stage::complete;
            break;
        case DeviceRecord::Stage::removing:
            // Two records of one removal ask for the key once. When the key is gone already,
            // nothing is left to do but drop the record.
            if (keyIn && !settled.keysToRemove.contains(record.fingerprint))
                settled.keysToRemove << record.fingerprint;
            // Goes on to the next record, past the append below, which the cases that break do
            // reach.
            continue;
        }
        settled.records.append(record);
    }
    return settled;
}

namespace {
// The prefix is matched with regard to case: "abc" becomes "SHA256:abc", and so does "sha256:abc"
// become "SHA256:sha256:abc".
QString asFingerprint(const QString& wanted) {
    return wanted.startsWith(QStringLiteral("SHA256:")) ? wanted
                                                        : QStringLiteral("SHA256:") + wanted;
}
} // namespace

QStringList fingerprintsNamedBy(const QList<DeviceRecord>& records,
                                const QString& nameOrFingerprint) {
    const QString wanted = nameOrFingerprint.trimmed();
    if (wanted.isEmpty())
        return {};
    // Put in even when no record has it, as it may belong to a key that only authorized_keys
    // knows.
    QStringList fingerprints{asFingerprint(wanted)};
    for (const DeviceRecord& record : records) {
        if (!record.name.isEmpty() && record.name.compare(wanted, Qt::CaseInsensitive) == 0 &&
            !fingerprints.contains(record.fingerprint))
            fingerprints << record.fingerprint;
    }
    return fingerprints;
}

DeviceMatch matchDevice(const QList<DeviceEntry>& entries, const QString& nameOrFingerprint) {
    const QString wanted = nameOrFingerprint.trimmed();
    DeviceMatch match;
    if (wanted.isEmpty())
        return match;
    const QString asFingerprint = ::asFingerprint(wanted);
    // A phone names itself: its name may be another device's fingerprint.
    // Both are looked for, so that text never silently picks one of them.
    for (const DeviceEntry& entry : entries) {
        if (entry.fingerprint == asFingerprint)
            match.matches.append(entry);
    }
    // Noted before the next loop adds matches by name to the same list.
    const bool byFingerprint = !match.matches.isEmpty();
    for (const DeviceEntry& entry : entries) {
        // Leaves out what the first loop took, so a device whose name is its own fingerprint is
        // one match, not two. Unnamed entries cannot be matched by name.
        if (!entry.name.isEmpty() && entry.name.compare(wanted, Qt::CaseInsensitive) == 0 &&
            entry.fingerprint != asFingerprint) {
            match.matches.append(entry);
            match.nameIsAFingerprint = byFingerprint;
        }
    }
    // Two devices that share a name are ambiguous too, but with nameIsAFingerprint still false.
    if (match.matches.size() == 1)
        match.outcome = DeviceMatch::Outcome::found;
    else if (match.matches.size() > 1)
        match.outcome = DeviceMatch::Outcome::ambiguous;
    return match;
}

QString deviceDisplayName(const DeviceEntry& entry) {
    return entry.name.isEmpty() ? CoreTexts::deviceUnnamed() : entry.name;
}

QString removeQuestion(const DeviceEntry& entry) {
    // Its key is gone already: only the record goes.
    if (!entry.isAuthorized)
        return CoreTexts::removeRecordQuestion(deviceDisplayName(entry));
    // Does not use deviceDisplayName(), whose words for an unnamed key would not say which one is
    // meant.
    const QString who =
        entry.name.isEmpty() ? CoreTexts::unnamedKey(entry.fingerprint) : entry.name;
    return CoreTexts::removeDeviceQuestion(who);
}
