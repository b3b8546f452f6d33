#include "app/HeadlessInstance.h"
#include "platform/Processes.h"
#include "server/OrphanCleanup.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <sys/stat.h>

namespace {
// A FIFO at `path` for the life of the object. Removed before the instance
// is torn down, so nothing in the test itself can open it and wait.
struct FifoAt {
    QString path;
    bool make() const {
        return QDir().mkpath(QFileInfo(path).path()) &&
               ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    }
    bool isThere() const {
        struct stat info = {};
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
    }
    ~FifoAt() { QFile::remove(path); }
};
} // namespace

// The real executable, run headless with the stand-in etserver, ended the
// way a session ends it.
class HeadlessTest : public QObject {
    Q_OBJECT
private slots:
    void endedBySignalLeavesNothingBehind_data();
    void endedBySignalLeavesNothingBehind();
    void fifoAtThePidFileNeverHangs_data();
    void fifoAtThePidFileNeverHangs();
    void killedProgramLeavesTheLockToTheNext();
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

// SIGKILL gives the program no time to stop its server, which lives on;
// the instance lock must not live on in it, or the next start waits for an
// answer that never comes and is refused.
void HeadlessTest::killedProgramLeavesTheLockToTheNext() {
    TestWorld world;
    world.setAutoStart(true);
    const qint32 server = [&] {
        HeadlessInstance first(world);
        if (!first.start())
            return 0;
        const qint32 pid = first.waitForEtserverPid();
        ::kill(qint32(first.process().processId()), SIGKILL);
        first.process().waitForFinished(5000);
        return pid;
    }();
    QVERIFY(server > 0);
    QVERIFY(Processes::exists(server));

    HeadlessInstance second(world);
    QVERIFY(second.start());
    // The killed one's server is a stray now: ended, and a new one serves.
    QVERIFY(waitForProcessGone(server, 5000));
    // Its pid file goes once it has; the new server writes its own.
    QTRY_VERIFY_WITH_TIMEOUT(second.etserverPid() > 0 && second.etserverPid() != server, 10000);
}

void HeadlessTest::fifoAtThePidFileNeverHangs_data() {
    QTest::addColumn<bool>("atStart");
    QTest::newRow("there at start-up") << true;
    QTest::newRow("put there before quit") << false;
}

// Opening a FIFO for reading waits for a writer, for good if none comes:
// the program must refuse it, not wait. The instance is ended by force if
// it does hang, so the test ends either way.
void HeadlessTest::fifoAtThePidFileNeverHangs() {
    QFETCH(bool, atStart);
    TestWorld world;
    HeadlessInstance instance(world);
    const FifoAt fifo{world.headlessPidFile()};
    if (atStart)
        QVERIFY(fifo.make());

    QVERIFY2(instance.start(), qPrintable(instance.output()));
    if (atStart) {
        const CommandResult logs = instance.run({QStringLiteral("logs")}, 10000);
        QVERIFY(logs.finished);
        QCOMPARE(logs.out, QStringLiteral("[TarvikMac] Ignoring pid file %1: it is not a regular "
                                          "file\n")
                               .arg(fifo.path));
        QVERIFY(fifo.isThere()); // left for the quit path, like other unusable pid files
    } else {
        QVERIFY(fifo.make());
    }

    ::kill(qint32(instance.process().processId()), SIGTERM);
    QVERIFY2(instance.waitForExit(5000), qPrintable(instance.output()));
    QCOMPARE(instance.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(instance.process().exitCode(), 0);
    QVERIFY(!fifo.isThere());
}

QTEST_GUILESS_MAIN(HeadlessTest)
#include "tst_headless.moc"
