#include "platform/Processes.h"
#include "server/OrphanCleanup.h"
#include "support/TestSupport.h"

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
    world.setAutoStart(true);

    QProcessEnvironment env = world.headlessEnvironment();
    // The command-line option alone says where the server is.
    env.remove(QStringLiteral("TARVIKMAC_ETSERVER"));
    if (serverIgnoresTerm)
        env.insert(QStringLiteral("FAKE_ETSERVER_IGNORE_TERM"), QStringLiteral("1"));

    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(TARVIK_EXECUTABLE),
                  {QStringLiteral("--headless"), QStringLiteral("--etserver"), world.etserver()});
    QVERIFY(program.waitForStarted());

    const QString pidFile = world.headlessPidFile();
    QTRY_VERIFY_WITH_TIMEOUT(readPidFile(pidFile).pid, 10000);
    const qint32 server = *readPidFile(pidFile).pid;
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
