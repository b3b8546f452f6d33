#include "server/PairedDevices.h"

#include "pairing/NetworkText.h"
#include "server/AuthorizedKeys.h"
#include "server/KeyFingerprint.h"
#include "server/ServerTexts.h"

#include <QDir>
#include <QVariantMap>

PairedDevices::PairedDevices(const AppConfig& config, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_file(config.supportDir + QStringLiteral("/devices.json")) {
    refresh();
}

QVariantList PairedDevices::entryMaps() const {
    QVariantList maps;
    for (const DeviceEntry& entry : m_entries) {
        maps.append(QVariantMap{
            {QStringLiteral("fingerprint"), entry.fingerprint},
            {QStringLiteral("shortFingerprint"), shortFingerprint(entry.fingerprint)},
            {QStringLiteral("name"), entry.name},
            {QStringLiteral("displayName"), deviceDisplayName(entry)},
            {QStringLiteral("keyType"), entry.keyType},
            {QStringLiteral("pairedOn"), entry.pairedOn},
            {QStringLiteral("isRecorded"), entry.isRecorded},
            {QStringLiteral("isAuthorized"), entry.isAuthorized},
            {QStringLiteral("removeQuestion"), removeQuestion(entry)},
        });
    }
    return maps;
}

void PairedDevices::refresh() {
    m_records = m_file.load();
    const OurKeysRead keys = readOurKeys(m_config.homeDir);
    QStringList problems;
    if (!m_file.problem().isEmpty())
        problems << m_file.problem();
    if (keys.error)
        problems << keys.error->description;
    m_problem = problems.join(u'\n');
    m_entries = mergeDevices(m_records, keys.entries);
    emit entriesChanged();
}

void PairedDevices::recordPairing(const QString& deviceName, const QString& publicKey,
                                  const QDateTime& when) {
    const std::optional<KeyIdentity> identity = keyIdentity(publicKey.toUtf8());
    if (!identity)
        return;
    m_records = m_file.load();
    // A phone that pairs again with the same key is one phone, named anew.
    m_records.removeIf(
        [&](const DeviceRecord& record) { return record.fingerprint == identity->fingerprint; });
    m_records.append({deviceName, identity->type, identity->fingerprint, when.toUTC()});
    QDir().mkpath(m_config.supportDir);
    saveRecords(m_records, {});
}

PairedDevices::Outcome PairedDevices::remove(const QString& fingerprint) {
    refresh();
    const auto entry =
        std::find_if(m_entries.cbegin(), m_entries.cend(),
                     [&](const DeviceEntry& e) { return e.fingerprint == fingerprint; });
    if (entry == m_entries.cend())
        return Outcome{Outcome::Kind::notFound,
                       QStringLiteral("No paired device has %1.").arg(fingerprint),
                       {}};
    const QString name = deviceDisplayName(*entry);
    const KeyFileRemoval removal =
        removeAuthorizedKey(m_config.homeDir, fingerprint, m_beforeReplace);
    if (removal.outcome == KeyFileRemoval::Outcome::failed) {
        emit logLine(ServerTexts::logDeviceRemoveFailed(name, removal.error->localizedDescription));
        refresh();
        return Outcome{
            Outcome::Kind::failed,
            QStringLiteral("Could not remove %1: %2").arg(name, removal.error->description),
            {}};
    }
    const QString message = QStringLiteral("Removed %1.").arg(name);
    const QString warning =
        removal.keptElsewhere
            ? QStringLiteral("%1's key also stands on a line of authorized_keys that TarvikMac "
                             "did not add. That line was left as it is, so it can still connect.")
                  .arg(name)
            : QString();
    if (removal.outcome == KeyFileRemoval::Outcome::removed)
        emit logLine(ServerTexts::logDeviceRemoved(name, fingerprint));
    QList<DeviceRecord> records = m_file.load();
    const qsizetype before = records.size();
    records.removeIf([&](const DeviceRecord& r) { return r.fingerprint == fingerprint; });
    Outcome outcome{Outcome::Kind::done, message, warning};
    if (records.size() != before) {
        outcome = saveRecords(records, message);
        if (outcome.kind == Outcome::Kind::done)
            outcome.warning = warning;
        return outcome;
    }
    refresh();
    return outcome;
}

PairedDevices::Outcome PairedDevices::rename(const QString& fingerprint, const QString& name) {
    // Held to what a phone's own name is: no controls, no bidirectional
    // overrides that would reorder the sentences it is shown in.
    const QString cleaned = cleanDeviceName(name.simplified());
    if (cleaned.isEmpty())
        return Outcome{Outcome::Kind::failed, QStringLiteral("A name cannot be empty."), {}};
    refresh();
    const auto entry =
        std::find_if(m_entries.cbegin(), m_entries.cend(),
                     [&](const DeviceEntry& e) { return e.fingerprint == fingerprint; });
    if (entry == m_entries.cend())
        return Outcome{Outcome::Kind::notFound,
                       QStringLiteral("No paired device has %1.").arg(fingerprint),
                       {}};
    if (!m_file.problem().isEmpty())
        return Outcome{Outcome::Kind::failed, m_file.problem(), {}};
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
    return saveRecords(records, QStringLiteral("Renamed to %1.").arg(cleaned));
}

QString PairedDevices::removeDevice(const QString& fingerprint) {
    const Outcome outcome = remove(fingerprint);
    return outcome.kind == Outcome::Kind::done ? outcome.warning : outcome.message;
}

QString PairedDevices::renameDevice(const QString& fingerprint, const QString& name) {
    const Outcome outcome = rename(fingerprint, name);
    return outcome.kind == Outcome::Kind::done ? QString() : outcome.message;
}

PairedDevices::Outcome PairedDevices::saveRecords(const QList<DeviceRecord>& records,
                                                  const QString& doneMessage) {
    const DeviceRecordFile::SaveResult saved = m_file.save(records);
    if (!saved.keptBadFileAs.isEmpty())
        emit logLine(ServerTexts::logDeviceFileKept(saved.keptBadFileAs));
    if (saved.error)
        emit logLine(ServerTexts::tag(*saved.error));
    refresh();
    if (saved.error)
        return Outcome{Outcome::Kind::failed, *saved.error, {}};
    return Outcome{Outcome::Kind::done, doneMessage, {}};
}
