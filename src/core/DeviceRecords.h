#pragma once

#include "platform/FileReplace.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// One phone that paired: what the user sees of it in the device list.
struct DeviceRecord {
    QString name;        // as the pairing stored it
    QString keyType;     // "ssh-ed25519", ...
    QString fingerprint; // "SHA256:…", as ssh-keygen -l prints it
    QDateTime pairedAt;  // UTC
    // A pairing or removal under way: the record is written first with its
    // stage, then the key file is edited, then the record is completed (or
    // dropped). A start finishes what a crash cut short.
    enum class Stage { complete, pairing, removing };
    Stage stage = Stage::complete;

    friend bool operator==(const DeviceRecord&, const DeviceRecord&) = default;
};

// devices.json: {"version": 1, "devices": [{"name", "keyType",
// "fingerprint", "pairedAt"}]}; a record of a pairing or removal under way also has "stage":
// "pairing" or "removing".
QByteArray encodeDeviceRecords(const QList<DeviceRecord>& records);
// Why bytes are no record file.
struct RecordsProblem {
    enum class Kind { none, notJson, noDevices, tooNew, noFingerprint };
    Kind kind = Kind::none;
    QString parserText; // notJson: the JSON parser's own words
    qint64 offset = 0;  // notJson: where it stopped

    friend bool operator==(const RecordsProblem&, const RecordsProblem&) = default;
};
struct DecodedRecords {
    QList<DeviceRecord> records;
    RecordsProblem problem; // none when the text was a record file
};
DecodedRecords decodeDeviceRecords(const QByteArray& json);

// The record file in the support folder. A file that cannot be read as
// records is never overwritten: before the next save it is moved aside
// to a name of its own, and the move is reported.
class DeviceRecordFile {
public:
    explicit DeviceRecordFile(QString path);

    QString path() const { return m_path; }
    // Why a file that exists holds no records: the step (notRegular, read,
    // tooLarge or undecodable, for which `decoding` says why).
    struct Problem {
        FileStepError failure;
        RecordsProblem decoding;
    };
    // The records; an empty list when there is no file. Sets problem() when
    // the file is unreadable or not records.
    QList<DeviceRecord> load();
    // Writes all records atomically with mode 0600; on failure (a full
    // disk) the old file stays as it was. A file load() could not read is
    // first kept under the returned name.
    struct SaveResult {
        // Nothing on success; else the step, on the record file: a rename
        // when the unreadable file could not be moved aside (`movingAside`),
        // else any step of the write.
        std::optional<FileStepError> failure;
        bool movingAside = false;
        QString keptBadFileAs; // set when an unreadable file was moved aside
    };
    // `FolderSync::skip` for a write whose loss in a crash a start recovers
    // (the old file stays whole either way).
    SaveResult save(const QList<DeviceRecord>& records, FolderSync folderSync = FolderSync::sync);

    // Why the last load() found no records in a file that exists.
    std::optional<Problem> problem() const { return m_problem; }

private:
    QString m_path;
    std::optional<Problem> m_problem;
    bool m_badOnDisk = false;
};
