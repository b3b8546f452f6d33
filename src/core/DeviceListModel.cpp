/*
 * Offers the device entries to a view as rows with roles, and turns each new list into the
 * smallest change it can recognise. setEntries() compares the new list with the one held: the same
 * fingerprints in the same order become dataChanged for single rows, a list that only lost rows
 * becomes row removals, and anything else resets the model.
 */
#include "core/DeviceListModel.h"

#include "core/KeyFingerprint.h"

namespace {
// True when `after` is `before` with some rows taken out, nothing else
// changed or moved.
bool onlyDropsRows(const QList<DeviceEntry>& before, const QList<DeviceEntry>& after) {
    // Walks `before` once and counts how far `after` has been matched. From A B C to A C it
    // reaches 2 of 2; to C A it reaches 1 of 2, since A has been passed by then.
    qsizetype kept = 0;
    for (const DeviceEntry& entry : before) {
        if (kept < after.size() && after[kept] == entry)
            ++kept;
    }
    return kept == after.size();
}

bool sameRows(const QList<DeviceEntry>& before, const QList<DeviceEntry>& after) {
    if (before.size() != after.size())
        return false;
    // Compares fingerprints only, so a new name or a changed flag still counts as the same row.
    for (qsizetype row = 0; row < before.size(); ++row) {
        if (before[row].fingerprint != after[row].fingerprint)
            return false;
    }
    return true;
}
} // namespace

DeviceListModel::DeviceListModel(QObject* parent)
    : QAbstractListModel(parent) {}

int DeviceListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a row has no children.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const {
    // Turns away an index that is invalid, out of range or from another model, so the at() below
    // stays within the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const DeviceEntry& entry = m_entries.at(index.row());
    switch (role) {
    case FingerprintRole:
        return entry.fingerprint;
    case ShortFingerprintRole:
        return shortFingerprint(entry.fingerprint);
    case NameRole:
        return entry.name;
    case Qt::DisplayRole:
    case DisplayNameRole:
        return deviceDisplayName(entry);
    case KeyTypeRole:
        return entry.keyType;
    case PairedOnRole:
        return entry.pairedOn;
    case IsRecordedRole:
        return entry.isRecorded;
    case IsAuthorizedRole:
        return entry.isAuthorized;
    case RemoveQuestionRole:
        return removeQuestion(entry);
    default:
        return {};
    }
}

QHash<int, QByteArray> DeviceListModel::roleNames() const {
    return {
        {FingerprintRole, "fingerprint"},
        {ShortFingerprintRole, "shortFingerprint"},
        {NameRole, "name"},
        {DisplayNameRole, "displayName"},
        {KeyTypeRole, "keyType"},
        {PairedOnRole, "pairedOn"},
        {IsRecordedRole, "isRecorded"},
        {IsAuthorizedRole, "isAuthorized"},
        {RemoveQuestionRole, "removeQuestion"},
    };
}

void DeviceListModel::setEntries(const QList<DeviceEntry>& entries) {
    if (entries == m_entries)
        return;
    const qsizetype countBefore = m_entries.size();
    if (sameRows(m_entries, entries)) {
        for (qsizetype row = 0; row < entries.size(); ++row) {
            if (entries[row] == m_entries[row])
                continue;
            // Stored before the signal, because a view may call data() from its handler.
            m_entries[row] = entries[row];
            emit dataChanged(index(int(row)), index(int(row)));
        }
        return;
    }
    if (entries.size() < m_entries.size() && onlyDropsRows(m_entries, entries)) {
        // From the end, so every row number still names the row it did.
        qsizetype kept = entries.size() - 1;
        // With rows A B C D and new entries A C, row 3 goes, C matches, row 1 goes, A matches.
        // `kept` falls to -1 once all are matched, and the rows still above are then removed.
        for (qsizetype row = m_entries.size() - 1; row >= 0; --row) {
            if (kept >= 0 && m_entries[row] == entries[kept]) {
                --kept;
                continue;
            }
            // Views need the begin call while the row still exists and the end call once it is
            // gone.
            beginRemoveRows({}, int(row), int(row));
            m_entries.removeAt(row);
            endRemoveRows();
        }
    } else {
        beginResetModel();
        m_entries = entries;
        endResetModel();
    }
    // Told last, when the rows are settled, and not for a reset that keeps the number of rows.
    if (m_entries.size() != countBefore)
        emit countChanged();
}
