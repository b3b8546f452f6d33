#pragma once

#include "core/AppConfig.h"
#include "core/AuthorizedKeys.h"
#include "core/DeviceFiles.h"
#include "core/DeviceList.h"
#include "core/DeviceListModel.h"
#include "core/DeviceRecords.h"
#include "core/DeviceRemoval.h"
#include "core/DeviceRename.h"
#include "platform/JobQueue.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// The phones that can log in: the record of pairings beside our entries in
// authorized_keys. Removes a phone's key and renames a record. The running
// program has one, owned by ServerManager, whose edits run on a worker (the
// edit lock may be held by another of our processes for seconds) and report
// back from the event loop; the command line makes its own when no program
// runs, and edits in the call.
class PairedDevices : public QObject {
    Q_OBJECT
    // The devices, one row each, for the Devices tab.
    Q_PROPERTY(DeviceListModel* model READ model CONSTANT FINAL)
    // What stands in the way of a full list (an unreadable file); or empty.
    Q_PROPERTY(QString problem READ problem NOTIFY entriesChanged FINAL)
    // The fingerprints of the phones whose removal or rename is under way.
    Q_PROPERTY(QList<QString> editing READ editing NOTIFY editingChanged FINAL)
public:
    explicit PairedDevices(const AppConfig& config, QObject* parent = nullptr);
    // `onRequest`: nothing is read until refresh() or find() (a command
    // that removes one phone needs no list of all).
    enum class Reading { now, onRequest };
    PairedDevices(const AppConfig& config, Reading reading);
    ~PairedDevices() override;

    QList<DeviceEntry> entries() const { return m_entries; }
    DeviceListModel* model() const { return m_model; }
    QString problem() const { return m_problem; }
    QStringList editing() const { return m_editing; }

    using Outcome = DeviceRename;

    // Reads both files again.
    Q_INVOKABLE void refresh();
    // What matchDevice finds in the whole list, read from the files
    // without the fingerprint of every key; sets problem().
    DeviceMatch find(const QString& nameOrFingerprint);

    // The edits, in the call: each may wait seconds for the edit lock, so
    // only a caller without windows (the command line, tests) uses them.
    //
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

    // The same edits on the worker, one at a time in the order asked: the
    // list, the log lines and problem() are brought up to date from the
    // event loop, and then `done` is called, unless `context` has gone.
    void recoverAtStartLater();
    void storePairingLater(const QString& deviceName, const QString& publicKey,
                           const QDateTime& when, QObject* context,
                           std::function<void(const std::optional<KeyFileError>&)> done);
    void removeLater(const QString& fingerprint, QObject* context,
                     std::function<void(const DeviceRemoval&)> done);

    // For QML: a removal or rename on the worker; its result comes as
    // removeDeviceFinished() or renameDeviceFinished().
    Q_INVOKABLE void removeDevice(const QString& fingerprint);
    Q_INVOKABLE void renameDevice(const QString& fingerprint, const QString& name);

    // A caller that ends after one removal (the command line) does not need
    // the list read again once it is done: entries() then still shows it
    // as it was before.
    void setRefreshAfterRemoval(bool refresh) { m_files->setRefreshAfterRemoval(refresh); }

    // For tests: runs just before the key file's last look (on the worker
    // for the edits made later).
    void setBeforeKeyFileReplace(std::function<void()> hook);

signals:
    void entriesChanged();
    void editingChanged();
    // A line for the in-app log, with its "\n".
    void logLine(const QString& line);
    void removeDeviceFinished(const DeviceRemoval& removal);
    void renameDeviceFinished(const DeviceRename& rename);

private:
    // Brings the list, the problem and the log up to date with `report`.
    void apply(DeviceFiles::Report report);
    // Runs `edit` on the worker's files; `then(result)` here once it is done.
    template <typename Edit, typename Then> void later(Edit edit, Then then);
    void setEditing(const QString& fingerprint, bool isEditing);

    // Read and edited here, in the call.
    const std::shared_ptr<DeviceFiles> m_files;
    // Edited on the worker only, once the first edit there has been asked.
    std::shared_ptr<DeviceFiles> m_workerFiles;
    std::function<void()> m_beforeReplace;
    QList<DeviceEntry> m_entries;
    QString m_problem;
    QStringList m_editing;
    DeviceListModel* m_model = nullptr; // a child
    JobQueue m_jobs;
};
