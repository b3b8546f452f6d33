#pragma once

#include "core/DeviceList.h"

#include <QAbstractListModel>

// The device list as the Devices tab shows it: one row per phone, its
// details as roles. Fed by PairedDevices, which owns it; a change that
// keeps the rows in order (a rename) or only drops rows (a removal) is
// told as that, so a view keeps its place.
class DeviceListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged FINAL)
public:
    enum Role {
        FingerprintRole = Qt::UserRole + 1,
        ShortFingerprintRole,
        NameRole,
        DisplayNameRole,
        KeyTypeRole,
        PairedOnRole,
        IsRecordedRole,
        IsAuthorizedRole,
        RemoveQuestionRole,
    };
    Q_ENUM(Role)

    explicit DeviceListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setEntries(const QList<DeviceEntry>& entries);

signals:
    void countChanged();

private:
    QList<DeviceEntry> m_entries;
};
