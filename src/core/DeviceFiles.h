#pragma once

#include "core/AppConfig.h"
#include "core/AuthorizedKeys.h"
#include "core/DeviceList.h"
#include "core/DeviceRecords.h"
#include "core/DeviceRemoval.h"
#include "core/DeviceRename.h"

#include <QDateTime>
#include <QStringList>

#include <functional>
#include <optional>

// The edits of the record of pairings and of our entries in authorized_keys,
// each under the edit lock (which may mean a wait of seconds). Not a
// QObject: PairedDevices runs one on its worker thread, one edit at a time,
// and what an edit has to tell comes back in its report.
class DeviceFiles {
public:
    explicit DeviceFiles(const AppConfig& config);

    using Outcome = DeviceRename;

    // What the edits since the last takeReport() have to tell: the lines
    // for the in-app log, the list when it was read again, the problem
    // when it was looked at.
    struct Report {
        QStringList logLines;
        std::optional<QList<DeviceEntry>> entries;
        std::optional<QString> problem;
    };
    Report takeReport();

    // See PairedDevices for each of these.
    void refresh();
    DeviceMatch find(const QString& nameOrFingerprint);
    void recordPairing(const QString& deviceName, const QString& publicKey, const QDateTime& when);
    std::optional<KeyFileError> storePairing(const QString& deviceName, const QString& publicKey,
                                             const QDateTime& when);
    void recoverAtStart();
    DeviceRemoval remove(const QString& fingerprint);
    Outcome rename(const QString& fingerprint, const QString& name);

    void setRefreshAfterRemoval(bool refresh) { m_refreshAfterRemoval = refresh; }
    void setBeforeKeyFileReplace(std::function<void()> hook) { m_beforeReplace = std::move(hook); }

private:
    void log(const QString& line);
    // Writes the records and reads the list again.
    Outcome saveRecords(const QList<DeviceRecord>& records, const QString& doneMessage);
    // Writes the records only.
    Outcome writeRecords(const QList<DeviceRecord>& records, const QString& doneMessage);
    DeviceRemoval removeLocked(const QString& fingerprint);
    Outcome renameLocked(const QString& fingerprint, const QString& name);
    std::optional<KeyFileError> storePairingLocked(const QString& deviceName,
                                                   const QString& publicKey, const QDateTime& when);
    QString lockPath() const;
    // The entries of `fingerprints` alone, read from the files now; the
    // records as read go to m_records, a problem to m_problem.
    QList<DeviceEntry> entriesFor(const QStringList& fingerprints);

    AppConfig m_config;
    DeviceRecordFile m_file;
    QList<DeviceRecord> m_records;
    QList<DeviceEntry> m_entries;
    // The key file as last read: a read of the same bytes, or of bytes a
    // pairing appended to, does not compute every fingerprint again.
    ParsedKeyFile m_keyFile;
    // The key file as a lookup of one phone last scanned it: the removal
    // that follows does not scan the same bytes again.
    KeyFileScan m_keyScan;
    bool m_refreshAfterRemoval = true;
    QString m_problem;
    std::function<void()> m_beforeReplace;
    Report m_report;
};
