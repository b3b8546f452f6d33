#include "platform/Processes.h"
#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <csignal>

// The real executable, run headless with the stand-in etserver, ended the
// way a session ends it.
class HeadlessTest : public QObject {
    Q_OBJECT
private slots:
    void endedBySignalLeavesNothingBehind_data();
    void endedBySignalLeavesNothingBehind();
};

void HeadlessTest::endedBySignalLeavesNothingBehind_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("serverIgnoresTerm");
    QTest::newRow("SIGTERM") << SIGTERM << false;
    QTest::newRow("SIGINT") << SIGINT << false;
    QTest::newRow("SIGHUP") << SIGHUP << false;
    QTest::newRow("SIGTERM, stubborn server") << SIGTERM << true;
}

void HeadlessTest::endedBySignalLeavesNothingBehind() {
    QFETCH(int, signalNumber);
    QFETCH(bool, serverIgnoresTerm);
    TestWorld world;
    const AppConfig config = world.config();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), world.home());
    env.insert(QStringLiteral("XDG_DATA_HOME"), world.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), world.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), world.path() + QStringLiteral("/run"));
    env.insert(QStringLiteral("TARVIKMAC_SERVER_PORT"), QString::number(config.serverPort));
    env.insert(QStringLiteral("TARVIKMAC_PAIRING_PORT"), QString::number(config.pairingPort));
    env.insert(QStringLiteral("TARVIKMAC_PROCESS_LIST"),
               QStringLiteral("/usr/bin/pgrep -f ^") + world.etserver());
    env.insert(QStringLiteral("TARVIKMAC_RUNTIME_DIR"), config.runtimeDir);
    env.insert(QStringLiteral("TARVIKMAC_NO_DNSSD"), QStringLiteral("1"));
    if (serverIgnoresTerm)
        env.insert(QStringLiteral("FAKE_ETSERVER_IGNORE_TERM"), QStringLiteral("1"));

    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(TARVIK_EXECUTABLE),
                  {QStringLiteral("--headless"), QStringLiteral("--etserver"), world.etserver()});
    QVERIFY(program.waitForStarted());

    const QString pidFile = world.path() + QStringLiteral("/data/TarvikMac/etserver.pid");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(pidFile), 10000);
    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const qint32 server = file.readAll().trimmed().toInt();
    QVERIFY(Processes::exists(server));

    ::kill(qint32(program.processId()), signalNumber);
    QVERIFY(program.waitForFinished(5000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(waitForProcessGone(server, 500));
    QVERIFY(!QFileInfo::exists(pidFile));
}

QTEST_GUILESS_MAIN(HeadlessTest)
#include "tst_headless.moc"
