#include "core/PairedDevices.h"

#include "core/AuthorizedKeys.h"
#include "core/CoreTexts.h"
#include "core/KeyFingerprint.h"
#include "pairing/NetworkText.h"
#include "platform/EditLock.h"
#include "platform/SystemError.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <utility>

namespace {
// Our own edits take milliseconds; waiting longer would freeze a window.
constexpr std::chrono::milliseconds kLockPatience(3000);

using Outcome = PairedDevices::Outcome;

// What stands in the way of a full list: the record file's problem and the
// key file's, a line each; empty when both were read.
QString listProblem(const std::optional<DeviceRecordFile::Problem>& recordsProblem,
                    const OurKeysRead& keys) {
    QStringList problems;
    if (recordsProblem)
        problems << CoreTexts::deviceListProblem(*recordsProblem);
    if (keys.error)
        problems << keys.error->description;
    return problems.join(u'\n');
}

// Runs `work` while this process holds the edit lock of `lockFile`; else
// `failed(isBusy, why)`.
template <typename Work, typename Failed>
auto underLock(const QString& lockFile, Work&& work, Failed&& failed) -> decltype(work()) {
    QDir().mkpath(QFileInfo(lockFile).absolutePath());
    const EditLock lock(lockFile, kLockPatience);
    if (!lock.isHeld()) {
        const bool isBusy = lock.error() == EWOULDBLOCK;
        return failed(isBusy,
                      isBusy ? CoreTexts::devicesBusy()
                             : CoreTexts::devicesLockFailed(pathErrorText(lockFile, lock.error())));
    }
    return work();
}

template <typename Work> Outcome underLock(const QString& lockFile, Work&& work) {
    return underLock(lockFile, std::forward<Work>(work), [](bool, const QString& why) {
        return Outcome{Outcome::Kind::failed, why, {}};
    });
}
} // namespace

PairedDevices::PairedDevices(const AppConfig& config, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_file(config.supportDir + QStringLiteral("/devices.json"))
    , m_model(new DeviceListModel(this)) {
    refresh();
}

PairedDevices::PairedDevices(const AppConfig& config, Reading reading)
    : m_config(config)
    , m_file(config.supportDir + QStringLiteral("/devices.json"))
    , m_model(new DeviceListModel(this)) {
    if (reading == Reading::now)
        refresh();
}

void PairedDevices::refresh() {
    m_records = m_file.load();
    const OurKeysRead keys = readOurKeys(m_config.homeDir, &m_keyFile);
    m_problem = listProblem(m_file.problem(), keys);
    m_entries = mergeDevices(m_records, keys.entries);
    m_model->setEntries(m_entries);
    emit entriesChanged();
}

DeviceMatch PairedDevices::find(const QString& nameOrFingerprint) {
    m_records = m_file.load();
    const QList<DeviceEntry> entries =
        entriesFor(fingerprintsNamedBy(m_records, nameOrFingerprint));
    return matchDevice(entries, nameOrFingerprint);
}

QList<DeviceEntry> PairedDevices::entriesFor(const QStringList& fingerprints) {
    m_records = m_file.load();
    QList<DeviceRecord> named = m_records;
    named.removeIf(
        [&](const DeviceRecord& record) { return !fingerprints.contains(record.fingerprint); });
    const OurKeysRead keys = readOurKeysWith(m_config.homeDir, fingerprints, m_keyScan);
    m_problem = listProblem(m_file.problem(), keys);
    return mergeDevices(named, keys.entries);
}

void PairedDevices::recordPairing(const QString& deviceName, const QString& publicKey,
                                  const QDateTime& when) {
    const std::optional<KeyIdentity> identity = keyIdentity(publicKey.toUtf8());
    if (!identity)
        return;
    underLock(lockPath(), [&] {
        QList<DeviceRecord> records = m_file.load();
        // A phone that pairs again with the same key is one phone, named anew.
        records.removeIf([&](const DeviceRecord& record) {
            return record.fingerprint == identity->fingerprint;
        });
        records.append({deviceName, identity->type, identity->fingerprint, when.toUTC()});
        return saveRecords(records, {});
    });
}

QString PairedDevices::lockPath() const {
    return m_config.supportDir + QStringLiteral("/edit.lock");
}

std::optional<KeyFileError> PairedDevices::storePairing(const QString& deviceName,
                                                        const QString& publicKey,
                                                        const QDateTime& when) {
    std::optional<KeyFileError> error;
    const Outcome locked = underLock(lockPath(), [&] {
        error = storePairingLocked(deviceName, publicKey, when);
        return Outcome{Outcome::Kind::done, {}, {}};
    });
    if (locked.kind != Outcome::Kind::done)
        return KeyFileError{locked.message, locked.message};
    return error;
}

std::optional<KeyFileError> PairedDevices::storePairingLocked(const QString& deviceName,
                                                              const QString& publicKey,
                                                              const QDateTime& when) {
    const std::optional<KeyIdentity> identity = keyIdentity(publicKey.toUtf8());
    if (!identity) {
        const QString text = CoreTexts::unreadableKey();
        return KeyFileError{text, text};
    }
    QList<DeviceRecord> records = m_file.load();
    const QList<DeviceRecord> before = records;
    // A phone that pairs again with the same key is one phone, named anew.
    records.removeIf(
        [&](const DeviceRecord& record) { return record.fingerprint == identity->fingerprint; });
    records.append({deviceName, identity->type, identity->fingerprint, when.toUTC(),
                    DeviceRecord::Stage::pairing});
    // The list is read again once, when the story is told.
    const Outcome pending = writeRecords(records, {});
    if (pending.kind != Outcome::Kind::done) {
        refresh();
        return KeyFileError{pending.message, pending.message};
    }

    const KeyInstall install = installAuthorizedKeyOnce(m_config.homeDir, publicKey,
                                                        when.toLocalTime().date(), &m_keyFile);
    if (install.outcome == KeyInstall::Outcome::failed) {
        // The old records again; should that fail too, the next start drops
        // the unfinished one, whose key is not in.
        m_file.save(before);
        refresh();
        return install.error;
    }
    // Durable by now: the pending record (its data and its rename) and the
    // key. The completed record needs its data on disk, so a crash never
    // leaves an empty file in its place, but not its rename: a crash that
    // loses it leaves the pending record with its key in, which the next
    // start completes.
    records.last().stage = DeviceRecord::Stage::complete;
    const DeviceRecordFile::SaveResult confirmed = m_file.save(records, FolderSync::skip);
    if (confirmed.failure)
        emit logLine(CoreTexts::logPairingNotConfirmed(CoreTexts::deviceListNotSaved(confirmed)));
    refresh();
    return std::nullopt;
}

void PairedDevices::recoverAtStart() {
    underLock(lockPath(), [this] {
        for (const QString& copy : removeStaleKeyFileCopies(m_config.homeDir))
            emit logLine(CoreTexts::logStaleCopyRemoved(copy));
        QList<DeviceRecord> records = m_file.load();
        if (m_file.problem())
            return Outcome{Outcome::Kind::done, {}, {}};
        const OurKeysRead keys = readOurKeys(m_config.homeDir, &m_keyFile);
        if (keys.error)
            return Outcome{Outcome::Kind::done, {}, {}};
        const SettledRecords settled = settleRecords(records, keys.entries);
        if (settled.records == records)
            return Outcome{Outcome::Kind::done, {}, {}};
        for (const QString& fingerprint : settled.keysToRemove) {
            // Should this fail, the record stays as it is for the next start.
            if (removeAuthorizedKey(m_config.homeDir, fingerprint, {}, &m_keyFile).outcome ==
                KeyFileRemoval::Outcome::failed)
                return Outcome{Outcome::Kind::failed, {}, {}};
        }
        return saveRecords(settled.records, {});
    });
    refresh();
}

DeviceRemoval PairedDevices::remove(const QString& fingerprint) {
    return underLock(
        lockPath(), [&] { return removeLocked(fingerprint); },
        [&](bool isBusy, const QString& why) {
            return DeviceRemoval{isBusy ? DeviceRemoval::Kind::busy : DeviceRemoval::Kind::failed,
                                 {},
                                 fingerprint,
                                 why};
        });
}

DeviceRemoval PairedDevices::removeLocked(const QString& fingerprint) {
    // Read again now that no other process of ours edits the files: this
    // one phone, not the fingerprint of every key.
    const QList<DeviceEntry> found = entriesFor({fingerprint});
    const auto entry = std::find_if(found.cbegin(), found.cend(), [&](const DeviceEntry& e) {
        return e.fingerprint == fingerprint;
    });
    if (entry == found.cend())
        return DeviceRemoval{DeviceRemoval::Kind::notFound, {}, fingerprint, {}, false};
    const QString name = deviceDisplayName(*entry);
    const auto failed = [&](const QString& why) {
        return DeviceRemoval{DeviceRemoval::Kind::failed, name, fingerprint, why, false};
    };
    // The record says first that its removal is under way, so a crash in
    // between leaves nothing a start cannot finish.
    QList<DeviceRecord> marked = m_records;
    bool isMarked = false;
    for (DeviceRecord& record : marked) {
        if (record.fingerprint == fingerprint && entry->isAuthorized) {
            record.stage = DeviceRecord::Stage::removing;
            isMarked = true;
        }
    }
    if (isMarked) {
        if (const DeviceRecordFile::SaveResult saved = m_file.save(marked); saved.failure) {
            const QString error = CoreTexts::deviceListNotSaved(saved);
            emit logLine(CoreTexts::logDeviceRemoveFailed(name, error));
            refresh();
            return failed(error);
        }
    }
    const KeyFileRemoval removal =
        removeAuthorizedKey(m_config.homeDir, fingerprint, m_beforeReplace, &m_keyFile, &m_keyScan);
    if (removal.outcome == KeyFileRemoval::Outcome::failed) {
        emit logLine(CoreTexts::logDeviceRemoveFailed(name, removal.error->localizedDescription));
        // Should this fail too, a start sees the key still there and
        // finishes the removal the user asked for.
        if (isMarked)
            m_file.save(m_records);
        refresh();
        return failed(removal.error->description);
    }
    if (removal.outcome == KeyFileRemoval::Outcome::removed)
        emit logLine(CoreTexts::logDeviceRemoved(name, fingerprint));
    DeviceRemoval result{
        DeviceRemoval::Kind::removed, name, fingerprint, {}, removal.keptElsewhere};
    QList<DeviceRecord> records = m_file.load();
    const qsizetype before = records.size();
    records.removeIf([&](const DeviceRecord& r) { return r.fingerprint == fingerprint; });
    if (records.size() != before) {
        const Outcome written = writeRecords(records, {});
        if (written.kind != Outcome::Kind::done)
            result = DeviceRemoval{DeviceRemoval::Kind::recordFailed, name, fingerprint,
                                   written.message, false};
    }
    // The file changed: the scan serves no later lookup.
    m_keyScan = {};
    if (m_refreshAfterRemoval)
        refresh();
    return result;
}

PairedDevices::Outcome PairedDevices::rename(const QString& fingerprint, const QString& name) {
    return underLock(lockPath(), [&] { return renameLocked(fingerprint, name); });
}

PairedDevices::Outcome PairedDevices::renameLocked(const QString& fingerprint,
                                                   const QString& name) {
    // Held to what a phone's own name is: no controls, no bidirectional
    // overrides that would reorder the sentences it is shown in.
    const QString cleaned = cleanDeviceName(name.simplified());
    if (cleaned.isEmpty())
        return Outcome{Outcome::Kind::failed, CoreTexts::emptyDeviceName(), {}};
    refresh();
    const auto entry =
        std::find_if(m_entries.cbegin(), m_entries.cend(),
                     [&](const DeviceEntry& e) { return e.fingerprint == fingerprint; });
    if (entry == m_entries.cend())
        return Outcome{Outcome::Kind::notFound, CoreTexts::noDeviceWith(fingerprint), {}};
    if (const std::optional<DeviceRecordFile::Problem> problem = m_file.problem())
        return Outcome{Outcome::Kind::failed, CoreTexts::deviceListProblem(*problem), {}};
    QList<DeviceRecord> records = m_records;
    bool found = false;
    for (DeviceRecord& record : records) {
        if (record.fingerprint == fingerprint) {
            record.name = cleaned;
            found = true;
        }
    }
    // A key paired before records were kept gets its first record here; its
    // comment line's date is all we know of its pairing.
    if (!found) {
        records.append(
            {cleaned, entry->keyType, fingerprint,
             QDateTime(QDate::fromString(entry->pairedOn, Qt::ISODate), QTime(12, 0)).toUTC()});
    }
    QDir().mkpath(m_config.supportDir);
    return saveRecords(records, CoreTexts::deviceRenamed(cleaned));
}

DeviceRemoval PairedDevices::removeDevice(const QString& fingerprint) {
    return remove(fingerprint);
}

QString PairedDevices::renameDevice(const QString& fingerprint, const QString& name) {
    const Outcome outcome = rename(fingerprint, name);
    return outcome.kind == Outcome::Kind::done ? QString() : outcome.message;
}

PairedDevices::Outcome PairedDevices::saveRecords(const QList<DeviceRecord>& records,
                                                  const QString& doneMessage) {
    const Outcome outcome = writeRecords(records, doneMessage);
    refresh();
    return outcome;
}

PairedDevices::Outcome PairedDevices::writeRecords(const QList<DeviceRecord>& records,
                                                   const QString& doneMessage) {
    const DeviceRecordFile::SaveResult saved = m_file.save(records);
    if (!saved.keptBadFileAs.isEmpty())
        emit logLine(CoreTexts::logDeviceFileKept(saved.keptBadFileAs));
    if (saved.failure) {
        const QString error = CoreTexts::deviceListNotSaved(saved);
        emit logLine(CoreTexts::tag(error));
        return Outcome{Outcome::Kind::failed, error, {}};
    }
    return Outcome{Outcome::Kind::done, doneMessage, {}};
}
