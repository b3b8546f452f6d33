// The Devices tab's model: its roles, and that a change is told as what it
// is (a rename as changed data, a removal as removed rows, anything else
// as a reset), so a view keeps its place and its focus.
#include "core/DeviceListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

namespace {
// Fields are filled by position: name, key type, fingerprint, pairing date, isRecorded,
// isAuthorized. Type, date and isAuthorized are the same for each entry built here, so two of them
// differ just in what the caller passes.
DeviceEntry entry(const QString& name, const QString& fingerprint, bool recorded = true) {
    return {name,        QStringLiteral("ssh-ed25519"),
            fingerprint, QStringLiteral("2026-03-07"),
            recorded,    true};
}

// The digest is long enough to be cut: rolesShowTheEntry expects its first eight characters, an
// ellipsis and its last six.
const DeviceEntry kWork =
    entry(QStringLiteral("Work iPhone"),
          QStringLiteral("SHA256:workworkworkworkworkworkworkworkworkwork123"));
const DeviceEntry kHome = entry(QStringLiteral("Home iPhone"), QStringLiteral("SHA256:home"));
// A key without a record: the empty name makes the model fall back to its own words for
// displayName.
const DeviceEntry kOld = entry(QString(), QStringLiteral("SHA256:old"), false);

// What the model told its views, as one word per signal.
QStringList told(QAbstractItemModel& model, const std::function<void()>& change) {
    QStringList words;
    // Receiver for the four connections below. It is destroyed when the function returns, which
    // cuts them, so no lambda can later write to the dead word list.
    QObject context;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, &context,
                     [&](const QModelIndex& from, const QModelIndex& to) {
                         words << QStringLiteral("changed %1-%2").arg(from.row()).arg(to.row());
                     });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &context,
                     [&](const QModelIndex&, int from, int to) {
                         words << QStringLiteral("removed %1-%2").arg(from).arg(to);
                     });
    // No row of the table expects an insertion. It is listened for so that a model that inserts
    // where a reset is expected shows an extra word.
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &context,
                     [&](const QModelIndex&, int from, int to) {
                         words << QStringLiteral("inserted %1-%2").arg(from).arg(to);
                     });
    QObject::connect(&model, &QAbstractItemModel::modelReset, &context,
                     [&] { words << QStringLiteral("reset"); });
    // The lambdas run inside the emitting call, so the list is complete, and in signal order, once
    // this returns.
    change();
    return words;
}
} // namespace

// QtTest runs the private slots in turn; a slot ending in _data fills the table for its namesake,
// which then runs once per row.
class TestDeviceListModel : public QObject {
    Q_OBJECT
private slots:
    void rolesShowTheEntry();
    void changesAreToldAsWhatTheyAre_data();
    void changesAreToldAsWhatTheyAre();
};

void TestDeviceListModel::rolesShowTheEntry() {
    DeviceListModel model;
    // Watches the model's signals and checks rows and indexes for consistency on each, failing the
    // test by itself.
    QAbstractItemModelTester tester(&model);
    model.setEntries({kWork, kOld});
    QCOMPARE(model.rowCount(), 2);
    const QHash<int, QByteArray> roles = model.roleNames();
    // Looks a role up by its name, as a QML delegate does. QHash::key() gives 0 for a name that is
    // not there, which is Qt::DisplayRole.
    const auto value = [&](int row, const char* role) {
        return model.data(model.index(row), roles.key(role));
    };
    QCOMPARE(value(0, "fingerprint").toString(), kWork.fingerprint);
    QCOMPARE(value(0, "shortFingerprint").toString(),
             QStringLiteral("SHA256:workwork\u2026ork123"));
    QCOMPARE(value(0, "displayName").toString(), QStringLiteral("Work iPhone"));
    QCOMPARE(value(0, "removeQuestion").toString(),
             QStringLiteral("Remove Work iPhone? It will no longer be able to connect."));
    QCOMPARE(value(1, "name").toString(), QString());
    QCOMPARE(value(1, "displayName").toString(), QStringLiteral("added by TarvikMac"));
    QCOMPARE(value(1, "isRecorded").toBool(), false);
    QCOMPARE(value(1, "isAuthorized").toBool(), true);
    QCOMPARE(value(1, "pairedOn").toString(), QStringLiteral("2026-03-07"));
    QCOMPARE(value(1, "keyType").toString(), QStringLiteral("ssh-ed25519"));
}

void TestDeviceListModel::changesAreToldAsWhatTheyAre_data() {
    QTest::addColumn<QList<DeviceEntry>>("before");
    QTest::addColumn<QList<DeviceEntry>>("after");
    QTest::addColumn<QStringList>("told");
    // Same fingerprint, other name: the row is still the same device, so changed data is expected
    // and not a removal.
    DeviceEntry renamed = kHome;
    renamed.name = QStringLiteral("Home iPad");
    DeviceEntry lost = kWork;
    lost.isAuthorized = false;
    const QList<DeviceEntry> three{kWork, kHome, kOld};
    QTest::newRow("nothing changed") << three << three << QStringList();
    QTest::newRow("a rename") << three << QList<DeviceEntry>{kWork, renamed, kOld}
                              << QStringList{QStringLiteral("changed 1-1")};
    QTest::newRow("a key gone by hand") << three << QList<DeviceEntry>{lost, kHome, kOld}
                                        << QStringList{QStringLiteral("changed 0-0")};
    QTest::newRow("a removal in the middle")
        << three << QList<DeviceEntry>{kWork, kOld} << QStringList{QStringLiteral("removed 1-1")};
    // Rows 2 and 0 go, the higher one first, so that 0 is still the right number when its turn
    // comes. Front to back, the second word would be "removed 1-1".
    QTest::newRow("two removals") << three << QList<DeviceEntry>{kHome}
                                  << QStringList{QStringLiteral("removed 2-2"),
                                                 QStringLiteral("removed 0-0")};
    QTest::newRow("the last one removed") << QList<DeviceEntry>{kWork} << QList<DeviceEntry>{}
                                          << QStringList{QStringLiteral("removed 0-0")};
    QTest::newRow("a pairing") << QList<DeviceEntry>{kWork} << QList<DeviceEntry>{kWork, kHome}
                               << QStringList{QStringLiteral("reset")};
    // The same three fingerprints in another order: the count stays, yet no row can be kept in
    // place.
    QTest::newRow("a new order") << three << QList<DeviceEntry>{kOld, kHome, kWork}
                                 << QStringList{QStringLiteral("reset")};
}

void TestDeviceListModel::changesAreToldAsWhatTheyAre() {
    QFETCH(QList<DeviceEntry>, before);
    QFETCH(QList<DeviceEntry>, after);
    QFETCH(QStringList, told);
    DeviceListModel model;
    QAbstractItemModelTester tester(&model);
    model.setEntries(before);
    // Made after the first setEntries(), so it counts the second one alone.
    QSignalSpy counted(&model, &DeviceListModel::countChanged);
    // The leading :: picks the function; the fetched column of the same name hides it here.
    QCOMPARE(::told(model, [&] { model.setEntries(after); }), told);
    QCOMPARE(model.rowCount(), after.size());
    // Right signals could still come with wrong rows, so the contents are compared as well.
    for (int row = 0; row < model.rowCount(); ++row) {
        QCOMPARE(model.data(model.index(row), DeviceListModel::FingerprintRole).toString(),
                 after[row].fingerprint);
        QCOMPARE(model.data(model.index(row), DeviceListModel::NameRole).toString(),
                 after[row].name);
    }
    // One signal per setEntries() that alters the size, however many rows go: "two removals"
    // shrinks 3 to 1 and still counts 1, "a new order" counts 0.
    QCOMPARE(counted.size(), before.size() == after.size() ? 0 : 1);
}

QTEST_GUILESS_MAIN(TestDeviceListModel)
#include "tst_devicelistmodel.moc"
