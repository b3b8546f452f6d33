/*
 * Keeps the records of paired devices in a JSON file and turns them to and from bytes. load()
 * reads the file, sorts out what went wrong and remembers in m_badOnDisk that the file there could
 * not be used. save() relies on that memory: it first moves such a file aside, then writes the new
 * list in its place. A load therefore has to come before the save that is to keep an unusable
 * file.
 */
#include "core/DeviceRecords.h"

#include "platform/FileReplace.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// encodeDeviceRecords() writes this number and decodeDeviceRecords() refuses a greater one, so
// raising it shuts out programs that still have the lower one.
constexpr int kFormatVersion = 1;
// Thousands of phones fit; anything bigger is not our file.
constexpr qint64 kRecordFileLimit = 4 * 1024 * 1024;
// Read and write for the owner, nothing for others.
constexpr mode_t kRecordFileMode = 0600;
using Step = FileStepError::Step;

// A missing value, or one that is no string, gives an empty text.
QString text(const QJsonObject& object, const char* key) {
    return object.value(QLatin1String(key)).toString();
}

// An absent or unknown name means complete, which fits encodeDeviceRecords(): it leaves the stage
// out for complete records.
DeviceRecord::Stage stageNamed(const QString& name) {
    if (name == u"pairing")
        return DeviceRecord::Stage::pairing;
    if (name == u"removing")
        return DeviceRecord::Stage::removing;
    return DeviceRecord::Stage::complete;
}
} // namespace

QByteArray encodeDeviceRecords(const QList<DeviceRecord>& records) {
    QJsonArray devices;
    for (const DeviceRecord& record : records) {
        // The time is stored in UTC, so a change of the Mac's time zone does not shift it;
        // mergeDevices() converts it back for display.
        QJsonObject device{
            {QStringLiteral("name"), record.name},
            {QStringLiteral("keyType"), record.keyType},
            {QStringLiteral("fingerprint"), record.fingerprint},
            {QStringLiteral("pairedAt"), record.pairedAt.toUTC().toString(Qt::ISODate)},
        };
        if (record.stage != DeviceRecord::Stage::complete)
            device.insert(QStringLiteral("stage"), record.stage == DeviceRecord::Stage::pairing
                                                       ? QStringLiteral("pairing")
                                                       : QStringLiteral("removing"));
        devices.append(device);
    }
    const QJsonObject root{{QStringLiteral("version"), kFormatVersion},
                           {QStringLiteral("devices"), devices}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

DecodedRecords decodeDeviceRecords(const QByteArray& json) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return {{}, {RecordsProblem::Kind::notJson, parseError.errorString(), parseError.offset}};
    // For a document that is no object this is an empty object, and the check that follows refuses
    // it.
    const QJsonObject root = document.object();
    if (!document.isObject() || !root.value(QStringLiteral("devices")).isArray())
        return {{}, {RecordsProblem::Kind::noDevices, {}, 0}};
    // A missing version reads as 0 and is accepted.
    if (root.value(QStringLiteral("version")).toInt() > kFormatVersion)
        return {{}, {RecordsProblem::Kind::tooNew, {}, 0}};
    DecodedRecords decoded;
    for (const QJsonValue& value : root.value(QStringLiteral("devices")).toArray()) {
        const QJsonObject object = value.toObject();
        DeviceRecord record{text(object, "name"), text(object, "keyType"),
                            text(object, "fingerprint"),
                            QDateTime::fromString(text(object, "pairedAt"), Qt::ISODate),
                            stageNamed(text(object, "stage"))};
        // One bad item refuses the whole list and returns none of the records read so far. A
        // shortened list would otherwise replace the full one at the next save.
        if (!value.isObject() || !record.fingerprint.startsWith(QStringLiteral("SHA256:")))
            return {{}, {RecordsProblem::Kind::noFingerprint, {}, 0}};
        decoded.records.append(record);
    }
    return decoded;
}

DeviceRecordFile::DeviceRecordFile(QString path)
    : m_path(std::move(path)) {}

QList<DeviceRecord> DeviceRecordFile::load() {
    // Both are set anew by each load, so a file that has been repaired is not moved aside later.
    m_problem.reset();
    m_badOnDisk = false;
    const RegularFileRead read = readRegularFile(m_path, kRecordFileLimit);
    switch (read.outcome) {
    // No file is no problem: the list is empty and save() has nothing to move.
    case RegularFileRead::Outcome::missing:
        return {};
    case RegularFileRead::Outcome::read:
        break;
    // A symbolic link is reported as notRegular too, the step for which deviceListProblem() has
    // words.
    case RegularFileRead::Outcome::notRegular:
    case RegularFileRead::Outcome::symbolicLink:
        m_problem = Problem{{Step::notRegular, m_path, 0}, {}};
        m_badOnDisk = true;
        return {};
    case RegularFileRead::Outcome::failed:
        m_problem = Problem{{Step::read, m_path, read.error}, {}};
        m_badOnDisk = true;
        return {};
    }
    // A read can succeed and still be over the limit: 4194304 bytes pass, one more does not.
    if (read.bytes.size() > kRecordFileLimit) {
        m_problem = Problem{{Step::tooLarge, m_path, 0}, {}};
        m_badOnDisk = true;
        return {};
    }
    const DecodedRecords decoded = decodeDeviceRecords(read.bytes);
    if (decoded.problem.kind != RecordsProblem::Kind::none) {
        m_problem = Problem{{Step::undecodable, m_path, 0}, decoded.problem};
        m_badOnDisk = true;
        return {};
    }
    return decoded.records;
}

DeviceRecordFile::SaveResult DeviceRecordFile::save(const QList<DeviceRecord>& records,
                                                    FolderSync folderSync) {
    SaveResult result;
    // The file may have vanished since load(); then there is nothing to keep.
    if (m_badOnDisk && QFile::exists(m_path)) {
        // The time in the name, to the second, keeps earlier copies apart. QFile::rename does not
        // overwrite, so a name already taken makes it fail.
        const QString aside =
            m_path + QStringLiteral(".unreadable-") +
            QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        if (!QFile::rename(m_path, aside)) {
            // Qt tells no errno for a failed rename.
            result.failure = FileStepError{Step::rename, m_path, 0};
            result.movingAside = true;
            // Nothing has been written, and m_badOnDisk stays true, so the next save tries the
            // move again.
            return result;
        }
        result.keptBadFileAs = aside;
    }
    // Cleared before the write, as the bad file is out of the way by now even if the write fails.
    m_badOnDisk = false;
    m_problem.reset();
    // Every write checked before the rename: QSaveFile (Qt 6.4) renames even
    // when the disk was full, and the old records would be lost for good.
    const ReplaceResult written =
        writeFileAtomically(m_path, encodeDeviceRecords(records), kRecordFileMode, folderSync);
    // keptBadFileAs stays set beside a failure here, so the caller can still tell where the old
    // file went.
    if (written.outcome != ReplaceResult::Outcome::replaced)
        result.failure = written.failure;
    return result;
}
