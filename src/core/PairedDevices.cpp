#include "core/PairedDevices.h"

#include <utility>

PairedDevices::PairedDevices(const AppConfig& config, QObject* parent)
    : QObject(parent)
    , m_files(std::make_shared<DeviceFiles>(config))
    , m_model(new DeviceListModel(this))
    , m_jobs(this) {
    refresh();
}

PairedDevices::PairedDevices(const AppConfig& config, Reading reading)
    : m_files(std::make_shared<DeviceFiles>(config))
    , m_model(new DeviceListModel(this))
    , m_jobs(this) {
    if (reading == Reading::now)
        refresh();
}

// The queue goes first: an edit under way ends on the worker, unheard.
PairedDevices::~PairedDevices() = default;

void PairedDevices::apply(DeviceFiles::Report report) {
    for (const QString& line : std::as_const(report.logLines))
        emit logLine(line);
    if (report.problem)
        m_problem = *report.problem;
    if (report.entries) {
        m_entries = *report.entries;
        m_model->setEntries(m_entries);
        emit entriesChanged();
    }
}

void PairedDevices::refresh() {
    m_files->refresh();
    apply(m_files->takeReport());
}

DeviceMatch PairedDevices::find(const QString& nameOrFingerprint) {
    const DeviceMatch match = m_files->find(nameOrFingerprint);
    apply(m_files->takeReport());
    return match;
}

void PairedDevices::recordPairing(const QString& deviceName, const QString& publicKey,
                                  const QDateTime& when) {
    m_files->recordPairing(deviceName, publicKey, when);
    apply(m_files->takeReport());
}

std::optional<KeyFileError> PairedDevices::storePairing(const QString& deviceName,
                                                        const QString& publicKey,
                                                        const QDateTime& when) {
    std::optional<KeyFileError> error = m_files->storePairing(deviceName, publicKey, when);
    apply(m_files->takeReport());
    return error;
}

void PairedDevices::recoverAtStart() {
    m_files->recoverAtStart();
    apply(m_files->takeReport());
}

DeviceRemoval PairedDevices::remove(const QString& fingerprint) {
    DeviceRemoval removal = m_files->remove(fingerprint);
    apply(m_files->takeReport());
    return removal;
}

PairedDevices::Outcome PairedDevices::rename(const QString& fingerprint, const QString& name) {
    Outcome outcome = m_files->rename(fingerprint, name);
    apply(m_files->takeReport());
    return outcome;
}

void PairedDevices::setBeforeKeyFileReplace(std::function<void()> hook) {
    m_files->setBeforeKeyFileReplace(hook);
    m_beforeReplace = hook;
    if (m_workerFiles) {
        m_jobs.post([files = m_workerFiles, hook = std::move(hook)] {
            files->setBeforeKeyFileReplace(hook);
            return JobQueue::Delivery();
        });
    }
}

template <typename Edit, typename Then> void PairedDevices::later(Edit edit, Then then) {
    if (!m_workerFiles) {
        // Files of its own: those read here are never touched there.
        m_workerFiles = std::make_shared<DeviceFiles>(*m_files);
        m_workerFiles->setBeforeKeyFileReplace(m_beforeReplace);
    }
    m_jobs.post([this, files = m_workerFiles, edit = std::move(edit),
                 then = std::move(then)]() mutable -> JobQueue::Delivery {
        auto result = edit(*files);
        DeviceFiles::Report report = files->takeReport();
        // Runs here, from the event loop, while this object lives.
        return [this, then = std::move(then), result = std::move(result),
                report = std::move(report)]() mutable {
            apply(std::move(report));
            then(result);
        };
    });
}

void PairedDevices::recoverAtStartLater() {
    later(
        [](DeviceFiles& files) {
            files.recoverAtStart();
            return true;
        },
        [](bool) {});
}

void PairedDevices::storePairingLater(
    const QString& deviceName, const QString& publicKey, const QDateTime& when, QObject* context,
    std::function<void(const std::optional<KeyFileError>&)> done) {
    later([=](DeviceFiles& files) { return files.storePairing(deviceName, publicKey, when); },
          [context = QPointer<QObject>(context),
           done = std::move(done)](const std::optional<KeyFileError>& error) {
              if (context)
                  done(error);
          });
}

void PairedDevices::removeLater(const QString& fingerprint, QObject* context,
                                std::function<void(const DeviceRemoval&)> done) {
    setEditing(fingerprint, true);
    later([=](DeviceFiles& files) { return files.remove(fingerprint); },
          [this, fingerprint, context = QPointer<QObject>(context),
           done = std::move(done)](const DeviceRemoval& removal) {
              setEditing(fingerprint, false);
              if (context)
                  done(removal);
          });
}

void PairedDevices::removeDevice(const QString& fingerprint) {
    removeLater(fingerprint, this,
                [this](const DeviceRemoval& removal) { emit removeDeviceFinished(removal); });
}

void PairedDevices::renameDevice(const QString& fingerprint, const QString& name) {
    setEditing(fingerprint, true);
    later([=](DeviceFiles& files) { return files.rename(fingerprint, name); },
          [this, fingerprint](const Outcome& outcome) {
              setEditing(fingerprint, false);
              emit renameDeviceFinished(outcome);
          });
}

void PairedDevices::setEditing(const QString& fingerprint, bool isEditing) {
    // A count per phone: two edits of one phone may be under way.
    if (isEditing)
        m_editing.append(fingerprint);
    else
        m_editing.removeOne(fingerprint);
    emit editingChanged();
}
