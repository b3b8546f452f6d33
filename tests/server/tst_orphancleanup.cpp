#include "ServerTestHelpers.h"
#include "platform/Processes.h"
#include "server/OrphanCleanup.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>

#include <csignal>

namespace {
QString pidFileOf(const TestWorld& world) {
    return world.config().supportDir + QStringLiteral("/etserver.pid");
}

// Ends a stray the test started, whatever the code under test did.
struct StrayGuard {
    qint32 pid;
    ~StrayGuard() {
        if (pid > 0 && Processes::exists(pid))
            ::kill(pid, SIGKILL);
    }
};
} // namespace

class OrphanCleanupTest : public QObject {
    Q_OBJECT
private slots:
    void strayFromPidFile();
    void strayFromProcessList();
    void strayIgnoringTermIsForced();
    void stalePidFileIsRemovedSilently();
    void pidFileNamingAnotherProgramKillsNothing();
    void unusablePidFileIsLeftAndReported_data();
    void unusablePidFileIsLeftAndReported();
    void missingProcessListToolStillUsesThePidFile();
    void quitStopsTheChildAndSweepsThePidFile();
    void quitForcesAChildIgnoringTerm();
    void quitRemovesAnUnusablePidFile();
};

void OrphanCleanupTest::strayFromPidFile() {
    TestWorld world;
    const StrayGuard stray{world.startStrayServer()};
    QVERIFY(stray.pid > 0);
    QTRY_VERIFY(QFileInfo::exists(pidFileOf(world)));
    ConsoleCapture console;

    ServerManager manager(world.config());
    QVERIFY(!Processes::exists(stray.pid));
    QCOMPARE(logLines(manager),
             (QStringList{QStringLiteral("[TarvikMac] Found orphaned server (PID %1 from pidfile)")
                              .arg(stray.pid),
                          QStringLiteral("[TarvikMac] Cleaned up orphaned server(s)")}));
    QVERIFY(!QFileInfo::exists(pidFileOf(world)));
    QCOMPARE(console.lines(),
             QStringList{QStringLiteral("[TarvikMac] Killing etserver PID %1").arg(stray.pid)});
}

void OrphanCleanupTest::strayFromProcessList() {
    TestWorld world;
    // The real server writes no pid file unless it daemonises.
    const StrayGuard first{world.startStrayServer({QStringLiteral("FAKE_ETSERVER_NO_PIDFILE=1")})};
    const StrayGuard second{world.startStrayServer({QStringLiteral("FAKE_ETSERVER_NO_PIDFILE=1")})};
    QVERIFY(first.pid > 0 && second.pid > 0);

    ServerManager manager(world.config());
    QVERIFY(!Processes::exists(first.pid));
    QVERIFY(!Processes::exists(second.pid));
    const QStringList lines = logLines(manager);
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.contains(
        QStringLiteral("[TarvikMac] Found orphaned server (PID %1 via pgrep)").arg(first.pid)));
    QVERIFY(lines.contains(
        QStringLiteral("[TarvikMac] Found orphaned server (PID %1 via pgrep)").arg(second.pid)));
    QCOMPARE(lines.last(), QStringLiteral("[TarvikMac] Cleaned up orphaned server(s)"));
}

void OrphanCleanupTest::strayIgnoringTermIsForced() {
    TestWorld world;
    const StrayGuard stray{world.startStrayServer({QStringLiteral("FAKE_ETSERVER_NO_PIDFILE=1"),
                                                   QStringLiteral("FAKE_ETSERVER_IGNORE_TERM=1")})};
    ConsoleCapture console;
    QElapsedTimer clock;
    clock.start();
    killProcess(stray.pid);
    QVERIFY(clock.elapsed() >= 1000);
    QVERIFY(waitForProcessGone(stray.pid, 1000));
    QCOMPARE(
        console.lines(),
        (QStringList{QStringLiteral("[TarvikMac] Killing etserver PID %1").arg(stray.pid),
                     QStringLiteral("[TarvikMac] Force killing etserver PID %1").arg(stray.pid)}));
}

void OrphanCleanupTest::stalePidFileIsRemovedSilently() {
    TestWorld world;
    qint32 gone = 0;
    {
        const StrayGuard stray{world.startStrayServer()};
        QTRY_VERIFY(QFileInfo::exists(pidFileOf(world)));
        gone = stray.pid;
        ::kill(stray.pid, SIGKILL);
        QVERIFY(waitForProcessGone(stray.pid, 2000));
    }
    QCOMPARE(readAll(pidFileOf(world)).trimmed(), QByteArray::number(gone));
    ServerManager manager(world.config());
    QCOMPARE(manager.logs(), QString());
    QVERIFY(!QFileInfo::exists(pidFileOf(world)));
}

void OrphanCleanupTest::pidFileNamingAnotherProgramKillsNothing() {
    // A stale id that now belongs to something else: here, this test.
    TestWorld world;
    QDir().mkpath(world.config().supportDir);
    QVERIFY(
        writeFile(pidFileOf(world), QByteArray::number(QCoreApplication::applicationPid()) + '\n'));
    ServerManager manager(world.config());
    QCOMPARE(manager.logs(), QString());
    QVERIFY(!QFileInfo::exists(pidFileOf(world)));
}

void OrphanCleanupTest::unusablePidFileIsLeftAndReported_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("problem");
    QTest::newRow("letters") << QByteArray("etserver\n")
                             << QStringLiteral("it holds no process id");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("it holds no process id");
    QTest::newRow("zero") << QByteArray("0") << QStringLiteral("it holds no process id");
    QTest::newRow("negative") << QByteArray("-1") << QStringLiteral("it holds no process id");
    QTest::newRow("binary") << QByteArray("\x00\xff\x13\x37", 4)
                            << QStringLiteral("it is not text");
    QTest::newRow("huge") << QByteArray(100000, '7')
                          << QStringLiteral("it is too long to hold a process id");
}

void OrphanCleanupTest::unusablePidFileIsLeftAndReported() {
    QFETCH(QByteArray, content);
    QFETCH(QString, problem);
    TestWorld world;
    QDir().mkpath(world.config().supportDir);
    QVERIFY(writeFile(pidFileOf(world), content));
    ServerManager manager(world.config());
    QCOMPARE(
        manager.logs(),
        QStringLiteral("[TarvikMac] Ignoring pid file %1: %2\n").arg(pidFileOf(world), problem));
    QCOMPARE(readAll(pidFileOf(world)), content);
}

void OrphanCleanupTest::missingProcessListToolStillUsesThePidFile() {
    TestWorld world;
    world.mutableConfig().processListProgram = world.path() + QStringLiteral("/no-such-pgrep");
    const StrayGuard stray{world.startStrayServer()};
    QTRY_VERIFY(QFileInfo::exists(pidFileOf(world)));
    ServerManager manager(world.config());
    QVERIFY(!Processes::exists(stray.pid));
    QCOMPARE(logLines(manager).size(), 2);
}

void OrphanCleanupTest::quitStopsTheChildAndSweepsThePidFile() {
    TestWorld world;
    ServerManager manager(world.config());
    manager.startServer();
    QVERIFY(waitUntilListening(manager));
    QTRY_VERIFY(QFileInfo::exists(pidFileOf(world)));
    const qint32 child = readAll(pidFileOf(world)).trimmed().toInt();
    // A second server known only through a pid file of its own.
    const StrayGuard stray{world.startStrayServer()};
    QTRY_COMPARE(readAll(pidFileOf(world)).trimmed().toInt(), stray.pid);

    QElapsedTimer clock;
    clock.start();
    manager.stopServerForQuit();
    QVERIFY(clock.elapsed() < 1000);
    QVERIFY(!Processes::exists(child));
    QVERIFY(!Processes::exists(stray.pid));
    QVERIFY(!QFileInfo::exists(pidFileOf(world)));
    QCOMPARE(logLines(manager).last(),
             QStringLiteral("[TarvikMac] Stopping server for app quit..."));
}

void OrphanCleanupTest::quitForcesAChildIgnoringTerm() {
    TestWorld world;
    ScopedEnv ignoreTerm("FAKE_ETSERVER_IGNORE_TERM", "1");
    ServerManager manager(world.config());
    manager.startServer();
    QVERIFY(waitUntilListening(manager));
    QTRY_VERIFY(QFileInfo::exists(pidFileOf(world)));
    const qint32 child = readAll(pidFileOf(world)).trimmed().toInt();
    QElapsedTimer clock;
    clock.start();
    manager.stopServerForQuit();
    QVERIFY(clock.elapsed() >= 1000 && clock.elapsed() < 1800);
    QVERIFY(waitForProcessGone(child, 500));
}

void OrphanCleanupTest::quitRemovesAnUnusablePidFile() {
    TestWorld world;
    QDir().mkpath(world.config().supportDir);
    QVERIFY(writeFile(pidFileOf(world), "garbage"));
    ServerManager manager(world.config());
    QVERIFY(QFileInfo::exists(pidFileOf(world)));
    manager.stopServerForQuit();
    QVERIFY(!QFileInfo::exists(pidFileOf(world)));
}

QTEST_GUILESS_MAIN(OrphanCleanupTest)
#include "tst_orphancleanup.moc"
