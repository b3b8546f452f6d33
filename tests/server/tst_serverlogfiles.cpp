// etserver adds a log file to the support folder at every start: only the
// newest few stay, and nothing else in the folder is touched.
#include "server/ServerLogFiles.h"
#include "server/ServerManager.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTest>

namespace {
// The second is padded to two digits, so names sort as text in time order: 7 gives "10-00-07" and
// comes before "10-00-11".
QString logName(int second) {
    return QStringLiteral("etserver-2026-01-05_10-00-%1.123456_4242.log")
        .arg(second, 2, 10, QLatin1Char('0'));
}
} // namespace

class TestServerLogFiles : public QObject {
    Q_OBJECT
private slots:
    void toPrune_data();
    void toPrune();
    void startPrunes();
};

void TestServerLogFiles::toPrune_data() {
    QTest::addColumn<QList<ServerLogFile>>("files");
    QTest::addColumn<int>("keep");
    QTest::addColumn<QStringList>("pruned");
    // Given out of time order on purpose: with one kept, the file of time 300 stays, and the
    // others are expected newest first, 200 before 100.
    const QList<ServerLogFile> three = {{logName(1), 100}, {logName(3), 300}, {logName(2), 200}};
    QTest::newRow("fewer than kept") << three << 5 << QStringList();
    QTest::newRow("the oldest go") << three << 1 << QStringList{logName(2), logName(1)};
    // Both times are 5, so the stamp in the name has to tell which is older.
    QTest::newRow("the same time: the name's stamp decides")
        << QList<ServerLogFile>{{logName(1), 5}, {logName(2), 5}} << 1 << QStringList{logName(1)};
    // With none kept, every name taken for a server log would be listed, so the three left out are
    // told apart by name alone.
    QTest::newRow("not etserver's own")
        << QList<ServerLogFile>{{QStringLiteral("etserver.pid"), 1},
                                {QStringLiteral("etserver-notes.log"), 1},
                                {QStringLiteral("devices.json"), 1},
                                {QStringLiteral("etserver-stderr-2026-01-05_10-00-00.000001_7.log"),
                                 2}}
        << 0 << QStringList{QStringLiteral("etserver-stderr-2026-01-05_10-00-00.000001_7.log")};
}

void TestServerLogFiles::toPrune() {
    QFETCH(QList<ServerLogFile>, files);
    QFETCH(int, keep);
    QFETCH(QStringList, pruned);
    QCOMPARE(serverLogsToPrune(files, keep), pruned);
}

void TestServerLogFiles::startPrunes() {
    TestWorld world;
    const QString support = world.config().supportDir;
    QVERIFY(QDir().mkpath(support));
    // A day back, so the planted files are older than anything the start itself writes.
    const QDateTime base = QDateTime::currentDateTime().addDays(-1);
    for (int i = 0; i < 12; ++i) {
        QFile file(support + u'/' + logName(i));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("log\n");
        // Times are set one second apart, because files written in a quick loop could share one.
        QVERIFY(file.setFileTime(base.addSecs(i), QFileDevice::FileModificationTime));
    }
    QVERIFY(writeFile(support + QStringLiteral("/keep-me.log"), "mine\n"));
    ServerManager manager(world.config());
    manager.startServer();
    QTRY_VERIFY(manager.isRunning());
    QStringList left = QDir(support).entryList({QStringLiteral("etserver-2026-*.log")});
    left.sort();
    // Of the twelve, seconds 0 to 6 are gone and the newest five remain.
    QCOMPARE(left, (QStringList{logName(7), logName(8), logName(9), logName(10), logName(11)}));
    QVERIFY(QFile::exists(support + QStringLiteral("/keep-me.log")));
    manager.stopServer();
}

QTEST_GUILESS_MAIN(TestServerLogFiles)
#include "tst_serverlogfiles.moc"
