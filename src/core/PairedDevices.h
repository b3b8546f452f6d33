#pragma once

#include "core/AppConfig.h"
#include "core/AuthorizedKeys.h"
#include "core/DeviceList.h"
#include "core/DeviceListModel.h"
#include "core/DeviceRecords.h"
#include "core/DeviceRemoval.h"

#include <QObject>

#include <functional>
#include <optional>

// The phones that can log in: the record of pairings beside our entries in
// authorized_keys. Removes a phone's key and renames a record. The running
// program has one, owned by ServerManager; the command line makes its own
// when no program runs.
class PairedDevices : public QObject {
    Q_OBJECT
    // The devices, one row each, for the Devices tab.
    Q_PROPERTY(DeviceListModel* model READ model CONSTANT FINAL)
    // What stands in the way of a full list (an unreadable file); or empty.
    Q_PROPERTY(QString problem READ problem NOTIFY entriesChanged FINAL)
public:
    explicit PairedDevices(const AppConfig& config, QObject* parent = nullptr);
    // `onRequest`: nothing is read until refresh() or find() (a command
    // that removes one phone needs no list of all).
    enum class Reading { now, onRequest };
    PairedDevices(const AppConfig& config, Reading reading);

    QList<DeviceEntry> entries() const { return m_entries; }
    DeviceListModel* model() const { return m_model; }
    QString problem() const { return m_problem; }

    struct Outcome {
        enum class Kind { done, notFound, failed };
        Kind kind = Kind::failed;
        QString message; // what to tell the user; set for every kind
        // Done, but the user should know more (the key still logs in).
        QString warning;
    };

    // Reads both files again.
    Q_INVOKABLE void refresh();
    // What matchDevice finds in the whole list, read from the files
    // without the fingerprint of every key; sets problem().
    DeviceMatch find(const QString& nameOrFingerprint);
    // Records a phone whose key is in authorized_keys already.
    void recordPairing(const QString& deviceName, const QString& publicKey, const QDateTime& when);
    // A pairing as one story, under the edit lock: the record first, marked
    // pending; then the key, unless one of our entries holds it already;
    // then the record completed. A crash anywhere leaves a record that the
    // next start completes (its key is in) or drops (it is not).
    // Failed when the record or the key could not be written; the message
    // then says why (the phone is told the key was not saved).
    std::optional<KeyFileError> storePairing(const QString& deviceName, const QString& publicKey,
                                             const QDateTime& when);
    // What a start does before anything else edits the files: pairings
    // and removals a crash cut short settled, copies a killed removal left beside authorized_keys
    // removed. Runs in the program only (not in a command that edits the
    // files itself).
    void recoverAtStart();
    // Takes the phone's key out of authorized_keys and forgets its record.
    DeviceRemoval remove(const QString& fingerprint);
    Outcome rename(const QString& fingerprint, const QString& name);

    // For QML: remove(); and the message of a failed rename, or empty.
    Q_INVOKABLE DeviceRemoval removeDevice(const QString& fingerprint);
    Q_INVOKABLE QString renameDevice(const QString& fingerprint, const QString& name);

    // A caller that ends after one removal (the command line) does not need
    // the list read again once it is done: entries() then still shows it
    // as it was before.
    void setRefreshAfterRemoval(bool refresh) { m_refreshAfterRemoval = refresh; }

    // For tests: runs just before the key file's last look.
    void setBeforeKeyFileReplace(std::function<void()> hook) { m_beforeReplace = std::move(hook); }

signals:
    void entriesChanged();
    // A line for the in-app log, with its "\n".
    void logLine(const QString& line);

private:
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
    DeviceListModel* m_model = nullptr; // a child
};
