#include "ServerTestHelpers.h"
#include "core/PairingSession.h"
#include "core/Settings.h"
#include "diagnostics/NetworkIdentity.h"
#include "platform/DescriptorLimit.h"
#include "platform/Processes.h"
#include "server/EtserverSupervisor.h"
#include "server/OrphanCleanup.h"
#include "server/RestartBudget.h"
#include "server/ServerTexts.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QThread>

#include <csignal>
#include <optional>

#include <sys/resource.h>

class ServerManagerTest : public QObject {
    Q_OBJECT
private slots:
    void constructionWithoutAutoStart();
    void autoStartDefaultsToTrue();
    void successfulStart();
    void etserverMissing();
    void launchFailureChangesNothing();
    void stopWithoutProcessDoesNothing();
    void stopRightAfterLaunch_data();
    void stopRightAfterLaunch();
    void requestsDuringALaunch_data();
    void requestsDuringALaunch();
    void aRestartsLaunchMeetsARequest_data();
    void aRestartsLaunchMeetsARequest();
    void gracefulStop();
    void forcedStop();
    void serverExitsByItself();
    void lastWordsComeBeforeTheExit();
    void serverThatDiedIsStartedAgainUnlessStopped();
    void restartBudget_data();
    void restartBudget();
    void portTaken();
    void invalidUtf8IsDroppedAndOutputGoesOn();
    void floodKeepsTheLogWindow();
    void supervisorLinesAreNeverCut();
    void unusableSupportFolderIsReported();
    void restartKeepsTheNewServersState();
    void etserverGetsTheInheritedDescriptorLimit();
};

void ServerManagerTest::constructionWithoutAutoStart() {
    TestWorld world;
    ServerManager manager(world.config());
    QVERIFY(!manager.isRunning());
    QCOMPARE(manager.uptime(), 0.0);
    QCOMPARE(manager.port(), qint64(world.config().serverPort));
    QCOMPARE(manager.pairingSession()->pairingCode().size(), 6);
    QVERIFY(!manager.pairingSession()->isPairing());
    QCOMPARE(manager.pairingSession()->localIP(),
             selectLocalAddress(ipv4InterfacesViaGetifaddrs(), defaultRoutesViaIp()));
    QVERIFY(!manager.pairingSession()->hasPairedDevice());
    QCOMPARE(manager.logs(), QString()); // no strays, no start
    QVERIFY(!manager.pairingSession()->listener());
}

void ServerManagerTest::autoStartDefaultsToTrue() {
    TestWorld world;
    QFile::remove(world.config().settingsFile);
    {
        ServerManager manager(world.config());
        QTRY_VERIFY(manager.isRunning());
        manager.stopServer();
    }
    // The default is used, not written.
    QVERIFY(!openSettings(world.config())->contains(SettingsKeys::autoStartServer()));
}

void ServerManagerTest::successfulStart() {
    TestWorld world;
    const QString record = world.path() + QStringLiteral("/record.txt");
    ScopedEnv env("FAKE_ETSERVER_RECORD", record.toUtf8());
    ConsoleCapture console;
    ServerManager manager(world.config());
    QSignalSpy running(&manager, &ServerManager::isRunningChanged);
    QSignalSpy starting(&manager, &ServerManager::isStartingChanged);

    manager.startServer();
    // Launched; whether exec() worked is told from the event loop.
    QVERIFY(manager.isStarting());
    QVERIFY(!manager.isRunning());
    QCOMPARE(starting.count(), 1);
    QTRY_VERIFY(manager.isRunning());
    QVERIFY(!manager.isStarting());
    QCOMPARE(running.count(), 1);
    QCOMPARE(starting.count(), 2);
    QVERIFY(manager.pairingSession()->listener());
    QVERIFY(waitUntilListening(manager));

    const AppConfig& config = world.config();
    const QString support = config.supportDir;
    const QStringList lines = logLines(manager);
    QCOMPARE(lines.mid(0, 4),
             (QStringList{
                 QStringLiteral("[TarvikMac] Support dir: ") + support,
                 QStringLiteral("[TarvikMac] FIFO path: %1 (%2 chars)")
                     .arg(config.fifoPath)
                     .arg(config.fifoPath.size()),
                 QStringLiteral("[TarvikMac] Starting server on port %1...").arg(config.serverPort),
                 QStringLiteral("[TarvikMac] Bonjour listener started (iOS can discover)")}));
    QVERIFY(lines.at(4).startsWith(QStringLiteral("[etserver] [INFO ")));
    QVERIFY(lines.at(4).endsWith(
        QStringLiteral("Listening on 0.0.0.0:%1/2/1/6").arg(config.serverPort)));

    QCOMPARE(console.lines().mid(0, 3),
             (QStringList{QStringLiteral("App support directory: ") + support,
                          QStringLiteral("FIFO path: %1 (%2 chars)")
                              .arg(config.fifoPath)
                              .arg(config.fifoPath.size()),
                          QStringLiteral("Starting Tarvik Server from ") + world.etserver() +
                              QStringLiteral("...")}));
    QVERIFY(console.lines().contains(lines.at(4)));

    // The exact command line, run from the executable's own folder.
    QTRY_VERIFY(QFileInfo::exists(record));
    const QStringList recorded =
        QString::fromUtf8(readAll(record)).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(
        recorded,
        (QStringList{QStringLiteral("cwd=") + QFileInfo(world.etserver()).absolutePath(),
                     QStringLiteral("arg=--port"), QStringLiteral("arg=%1").arg(config.serverPort),
                     QStringLiteral("arg=--pidfile"),
                     QStringLiteral("arg=") + support + QStringLiteral("/etserver.pid"),
                     QStringLiteral("arg=--logdir"), QStringLiteral("arg=") + support,
                     QStringLiteral("arg=--serverfifo"), QStringLiteral("arg=") + config.fifoPath,
                     QStringLiteral("arg=--logtostdout"), QStringLiteral("arg=--verbose"),
                     QStringLiteral("arg=1")}));

    // Uptime counts whole seconds from the start time, read from the clock:
    // no timer has to run (the event loop is not even turning here).
    QVERIFY(manager.startedAtMs() > 0);
    QVERIFY(QDateTime::currentMSecsSinceEpoch() - manager.startedAtMs() < 5000);
    const double before = manager.uptime();
    QThread::msleep(1100);
    QVERIFY2(manager.uptime() >= before + 1, qPrintable(QString::number(manager.uptime())));
    QSignalSpy uptimeChanged(&manager, &ServerManager::uptimeChanged);
    QVERIFY(stopAndWait(manager));
    QCOMPARE(uptimeChanged.count(), 1);
    QCOMPARE(manager.uptime(), 0.0);
    QCOMPARE(manager.startedAtMs(), 0);
}

void ServerManagerTest::etserverMissing() {
    TestWorld world;
    world.mutableConfig().etserverOverride = world.path() + QStringLiteral("/nowhere/etserver");
    ConsoleCapture console;
    ServerManager manager(world.config());
    manager.startServer();
    // The fixed line, then what to do, naming the path that was tried.
    const QString hint =
        QStringLiteral(
            "Eternal Terminal's etserver is not at %1 (given with --etserver): no executable file "
            "there. Correct the path, or leave --etserver out to use the etserver TarvikMac ships.")
            .arg(world.config().etserverOverride);
    QCOMPARE(console.lines(),
             (QStringList{QStringLiteral("Error: etserver not found in bundle"), hint}));
    QCOMPARE(
        manager.logs(),
        QStringLiteral("[TarvikMac] Error: etserver binary not found in app bundle\n[TarvikMac] ") +
            hint + u'\n');
    QCOMPARE(manager.lastStartFailure().kind, StartFailure::Kind::notFound);
    QCOMPARE(manager.lastStartFailure().detail, world.config().etserverOverride);
    QVERIFY(!manager.isRunning());
}

void ServerManagerTest::launchFailureChangesNothing() {
    TestWorld world;
    // Executable bit, but nothing the kernel can run.
    const QString broken = world.path() + QStringLiteral("/bin/broken-etserver");
    QVERIFY(writeFile(broken, QByteArray("\x7f"
                                         "ELF garbage")));
    QFile::setPermissions(broken, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    world.mutableConfig().etserverOverride = broken;
    ConsoleCapture console;
    ServerManager manager(world.config());
    QSignalSpy running(&manager, &ServerManager::isRunningChanged);
    QSignalSpy failed(&manager, &ServerManager::startFailed);

    manager.startServer();
    QVERIFY(manager.isStarting());
    QTRY_COMPARE(failed.count(), 1);
    QVERIFY(!manager.isStarting());
    QCOMPARE(manager.lastStartFailure().kind, StartFailure::Kind::couldNotLaunch);
    QCOMPARE(manager.lastStartFailure().processError, QProcess::FailedToStart);
    const QStringList lines = logLines(manager);
    QVERIFY2(lines.last().startsWith(QStringLiteral("[TarvikMac] Failed to start: ")),
             qPrintable(lines.last()));
    QVERIFY(lines.last().size() > QStringLiteral("[TarvikMac] Failed to start: ").size());
    QVERIFY(console.lines().last().startsWith(QStringLiteral("Failed to launch server: ")));
    QVERIFY(!manager.isRunning());
    QCOMPARE(running.count(), 0);
    QVERIFY(!manager.pairingSession()->listener());
    QTest::qWait(1200); // no uptime timer runs
    QCOMPARE(manager.uptime(), 0.0);
    // A later stop has no process to talk about.
    manager.stopServer();
    QCOMPARE(logLines(manager), lines);
}

void ServerManagerTest::stopWithoutProcessDoesNothing() {
    TestWorld world;
    ServerManager manager(world.config());
    QSignalSpy logs(&manager, &ServerManager::logsChanged);
    manager.stopServer();
    QCOMPARE(logs.count(), 0);
    QVERIFY(!manager.isRunning());
}

void ServerManagerTest::stopRightAfterLaunch_data() {
    QTest::addColumn<bool>("forQuit");
    QTest::newRow("a stop") << false;
    QTest::newRow("the quit's stop") << true;
}

// Asked at once after the launch, before the server has said a word, the
// stop still ends the server the launch gave: none is left behind.
void ServerManagerTest::stopRightAfterLaunch() {
    QFETCH(bool, forQuit);
    TestWorld world;
    const ConsoleCapture console;
    EtserverSupervisor supervisor(world.config());
    qint32 pid = 0;
    // Known from the stop's first line on: the launch is decided by then.
    QObject::connect(&supervisor, &EtserverSupervisor::logLine, [&] {
        if (pid == 0)
            pid = supervisor.serverPid();
    });
    QSignalSpy started(&supervisor, &EtserverSupervisor::started);
    QSignalSpy stopped(&supervisor, &EtserverSupervisor::stopped);
    supervisor.start();
    if (forQuit)
        supervisor.stopForQuit();
    else
        supervisor.stop();
    QVERIFY(QTest::qWaitFor(
        [&] { return forQuit ? supervisor.isQuitStopFinished() : stopped.count() > 0; }, 5000));
    QVERIFY(pid > 0);
    QCOMPARE(supervisor.serverPid(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!Processes::exists(pid), 3000);
    // It was never said to run.
    QCOMPARE(started.count(), 0);
}

namespace {
enum class DuringLaunch { secondStart, stop, stopThenStart, quit };

// The supervisor's own lines, the process id and the system's reason put
// as words: what a table can spell out.
QStringList ownLines(const ServerManager& manager) {
    static const QRegularExpression pid(QStringLiteral("PID \\d+"));
    QStringList lines;
    for (QString line : logLines(manager)) {
        if (!line.startsWith(QStringLiteral("[TarvikMac] ")))
            continue;
        if (line.startsWith(QStringLiteral("[TarvikMac] Failed to start: ")))
            line = QStringLiteral("[TarvikMac] Failed to start: why");
        lines.append(line.replace(pid, QStringLiteral("PID n")));
    }
    return lines;
}
} // namespace

Q_DECLARE_METATYPE(DuringLaunch)

void ServerManagerTest::requestsDuringALaunch_data() {
    QTest::addColumn<DuringLaunch>("request");
    QTest::addColumn<bool>("launchWorks");
    // The supervisor's lines after the launch's, exits left out (they come
    // in their own time), "launch" for the launch's three lines again.
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<bool>("runsAtEnd");
    const QString listener =
        QStringLiteral("[TarvikMac] Bonjour listener started (iOS can discover)");
    const QString stopping = QStringLiteral("[TarvikMac] Stopping server (PID n)...");
    const QString stopped = QStringLiteral("[TarvikMac] Server stopped");
    const QString failed = QStringLiteral("[TarvikMac] Failed to start: why");
    const QString launch = QStringLiteral("launch");
    QTest::newRow("a second start: one server")
        << DuringLaunch::secondStart << true << QStringList{listener} << true;
    QTest::newRow("a stop: ended once it runs, as a stop is")
        << DuringLaunch::stop << true << QStringList{stopping, stopped} << false;
    QTest::newRow("a stop, then a start: ended, then a new one")
        << DuringLaunch::stopThenStart << true << QStringList{stopping, stopped, launch, listener}
        << true;
    QTest::newRow("the quit's stop: ended, none left")
        << DuringLaunch::quit << true
        << QStringList{QStringLiteral("[TarvikMac] Stopping server for app quit...")} << false;
    QTest::newRow("a second start, launch fails: one failure")
        << DuringLaunch::secondStart << false << QStringList{failed} << false;
    QTest::newRow("a stop, launch fails: nothing to stop, nothing said")
        << DuringLaunch::stop << false << QStringList{failed} << false;
    QTest::newRow("a stop, then a start, launch fails: each start fails")
        << DuringLaunch::stopThenStart << false << QStringList{failed, launch, failed} << false;
    QTest::newRow("the quit's stop, launch fails: nothing to stop")
        << DuringLaunch::quit << false << QStringList{failed} << false;
}

// What is asked while the launch is under way, before the event loop has
// told whether exec() worked.
void ServerManagerTest::requestsDuringALaunch() {
    QFETCH(DuringLaunch, request);
    QFETCH(bool, launchWorks);
    QFETCH(QStringList, after);
    QFETCH(bool, runsAtEnd);
    TestWorld world;
    if (!launchWorks) {
        const QString broken = world.path() + QStringLiteral("/bin/broken-etserver");
        QVERIFY(writeFile(broken, QByteArray("\x7f"
                                             "ELF garbage")));
        QFile::setPermissions(broken, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        world.mutableConfig().etserverOverride = broken;
    }
    const ConsoleCapture console;
    ServerManager manager(world.config());
    QSignalSpy running(&manager, &ServerManager::isRunningChanged);
    QSignalSpy stopFinished(&manager, &ServerManager::stopFinished);

    manager.startServer();
    QVERIFY(manager.isStarting());
    switch (request) {
    case DuringLaunch::secondStart:
        manager.startServer();
        QVERIFY(manager.isStarting() && !manager.isStopping());
        break;
    case DuringLaunch::stop:
        manager.stopServer();
        QVERIFY(!manager.isStarting() && manager.isStopping());
        break;
    case DuringLaunch::stopThenStart:
        manager.stopServer();
        manager.startServer();
        // The start waits for the stop, as it would for a running server's.
        QVERIFY(manager.isStarting() && manager.isStopping());
        break;
    case DuringLaunch::quit:
        manager.stopServerForQuit();
        QVERIFY(!manager.isStarting());
        break;
    }
    QVERIFY(!manager.isRunning());

    QVERIFY(QTest::qWaitFor(
        [&] {
            return !manager.isStarting() && !manager.isStopping() &&
                   (request != DuringLaunch::quit || manager.isQuitStopFinished()) &&
                   manager.isRunning() == runsAtEnd;
        },
        8000));
    // Anything late (an exit, a second launch) would come by now.
    QTest::qWait(300);
    const QString support = world.config().supportDir;
    const QString fifo = world.config().fifoPath;
    const QStringList launchLines{
        QStringLiteral("[TarvikMac] Support dir: ") + support,
        QStringLiteral("[TarvikMac] FIFO path: %1 (%2 chars)").arg(fifo).arg(fifo.size()),
        QStringLiteral("[TarvikMac] Starting server on port %1...").arg(world.config().serverPort)};
    QStringList expected = launchLines;
    for (const QString& line : std::as_const(after))
        expected += line == QStringLiteral("launch") ? launchLines : QStringList{line};
    QStringList seen = ownLines(manager);
    const qsizetype exits = seen.removeIf([](const QString& line) {
        return line.startsWith(QStringLiteral("[TarvikMac] Server exited"));
    });
    QCOMPARE(seen, expected);
    // Each server that ran has ended, once, but the one still running.
    const qsizetype ran = launchWorks ? expected.count(launchLines.first()) : 0;
    QCOMPARE(exits, ran - (runsAtEnd ? 1 : 0));
    QCOMPARE(manager.isRunning(), runsAtEnd);
    QCOMPARE(findEtserverProcesses(world.pidFile()).size(), runsAtEnd ? 1 : 0);
    // Never shown running but when it runs at the end.
    QCOMPARE(running.count(), runsAtEnd ? 1 : 0);
    if (request == DuringLaunch::stop || request == DuringLaunch::stopThenStart)
        QVERIFY(stopFinished.count() > 0);
    if (!launchWorks)
        QCOMPARE(manager.lastStartFailure().kind, StartFailure::Kind::couldNotLaunch);
    else
        QVERIFY(!manager.lastStartFailure().failed());
    if (runsAtEnd)
        QVERIFY(stopAndWait(manager));
}

void ServerManagerTest::aRestartsLaunchMeetsARequest_data() {
    QTest::addColumn<bool>("stop");
    QTest::newRow("a start: the same server") << false;
    QTest::newRow("a stop: it stays stopped") << true;
}

// The restart after an exit of the server's own is a launch like any
// other: a start or a stop asked for during it meets it as they would.
void ServerManagerTest::aRestartsLaunchMeetsARequest() {
    QFETCH(bool, stop);
    TestWorld world;
    const ConsoleCapture console;
    ServerManager manager(world.config());
    manager.startServer();
    QVERIFY(waitUntilListening(manager));
    QTest::qWait(EtserverSupervisor::kStartWatchMs + 200);
    const qint32 first = readAll(world.pidFile()).trimmed().toInt();
    QVERIFY(first > 0);
    bool asked = false;
    connect(&manager, &ServerManager::isStartingChanged, this, [&] {
        if (!manager.isStarting() || std::exchange(asked, true))
            return;
        if (stop)
            manager.stopServer();
        else
            manager.startServer();
    });
    QCOMPARE(::kill(first, SIGKILL), 0);
    QTRY_VERIFY_WITH_TIMEOUT(asked, 5000);
    QVERIFY(QTest::qWaitFor(
        [&] {
            return !manager.isStarting() && !manager.isStopping() && manager.isRunning() != stop;
        },
        5000));
    QTest::qWait(1500); // no further restart
    QCOMPARE(manager.isRunning(), !stop);
    QCOMPARE(logLines(manager).count(QStringLiteral("[TarvikMac] Starting server on port %1...")
                                         .arg(world.config().serverPort)),
             2);
    QCOMPARE(findEtserverProcesses(world.pidFile()).size(), stop ? 0 : 1);
    if (stop) {
        const QStringList lines = ownLines(manager);
        QCOMPARE(lines.mid(lines.size() - 3),
                 (QStringList{QStringLiteral("[TarvikMac] Stopping server (PID n)..."),
                              QStringLiteral("[TarvikMac] Server stopped"),
                              QStringLiteral("[TarvikMac] Server exited with code 15")}));
    } else {
        QVERIFY(stopAndWait(manager));
    }
}

void ServerManagerTest::gracefulStop() {
    TestWorld world;
    ServerManager manager(world.config());
    manager.startServer();
    QVERIFY(waitUntilListening(manager));
    QTRY_VERIFY(QFileInfo::exists(manager.pidFilePath()));
    manager.pairingSession()->startPairing();

    QElapsedTimer clock;
    clock.start();
    QVERIFY(stopAndWait(manager));
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));

    QVERIFY(!manager.isRunning());
    QVERIFY(!manager.pairingSession()->isPairing());
    QVERIFY(!manager.pairingSession()->listener());
    QCOMPARE(manager.uptime(), 0.0);
    QVERIFY(!QFileInfo::exists(manager.pidFilePath()));
    const qsizetype stopping =
        logIndex(manager, QStringLiteral("[TarvikMac] Stopping server (PID "));
    const qsizetype stopped = logIndex(manager, QStringLiteral("[TarvikMac] Server stopped"));
    QVERIFY(stopping >= 0 && stopped == stopping + 1);
    QCOMPARE(logIndex(manager, QStringLiteral("[TarvikMac] Force killing")), -1);
    // The exit is reported afterwards, with the signal's number.
    QTRY_COMPARE(logLines(manager).last(),
                 QStringLiteral("[TarvikMac] Server exited with code 15"));
}

void ServerManagerTest::forcedStop() {
    TestWorld world;
    ScopedEnv ignoreTerm("FAKE_ETSERVER_IGNORE_TERM", "1");
    ServerManager manager(world.config());
    manager.startServer();
    QVERIFY(waitUntilListening(manager));

    QElapsedTimer clock;
    clock.start();
    manager.stopServer();
    // The stop returns at once: the wait is a timer's, on the event loop.
    QVERIFY2(clock.elapsed() < 100, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!manager.isRunning() && manager.isStopping());
    QVERIFY(QTest::qWaitFor([&] { return !manager.isStopping(); }, 5000));
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed >= 1900 && elapsed < 3000, qPrintable(QString::number(elapsed)));
    QTRY_VERIFY(logLines(manager).last().startsWith(QStringLiteral("[TarvikMac] Server exited")));
    const QStringList tail =
        logLines(manager).mid(logIndex(manager, QStringLiteral("[TarvikMac] Stopping server")));
    QCOMPARE(
        tail.mid(1),
        (QStringList{QStringLiteral("[TarvikMac] Force killing server (didn't exit gracefully)"),
                     QStringLiteral("[TarvikMac] Server stopped"),
                     QStringLiteral("[TarvikMac] Server exited with code 9")}));
}

void ServerManagerTest::serverExitsByItself() {
    TestWorld world;
    ScopedEnv after("FAKE_ETSERVER_EXIT_AFTER_MS", "300");
    ScopedEnv status("FAKE_ETSERVER_EXIT_STATUS", "3");
    ServerManager manager(world.config());
    manager.startServer();
    QTRY_VERIFY(manager.isRunning());
    manager.pairingSession()->startPairing();
    QVERIFY(waitForExit(manager));
    QVERIFY(!manager.isRunning());
    QCOMPARE(logLines(manager).last(), QStringLiteral("[TarvikMac] Server exited with code 3"));
    QVERIFY(!manager.pairingSession()->isPairing());
    QVERIFY(!manager.pairingSession()->listener());
    QCOMPARE(manager.uptime(), 0.0);
    // Nothing restarts it.
    QTest::qWait(300);
    QVERIFY(!manager.isRunning());
}

void ServerManagerTest::lastWordsComeBeforeTheExit() {
    // Its last line follows the first one within the read interval, then it
    // ends: that line is read before the exit is told, not lost after it.
    TestWorld world;
    ScopedEnv after("FAKE_ETSERVER_EXIT_AFTER_MS", "20");
    ServerManager manager(world.config());
    manager.startServer();
    QVERIFY(waitForExit(manager));
    QVERIFY(!manager.isRunning());
    QTest::qWait(200);
    const QStringList lines = logLines(manager);
    const qsizetype exited = logIndex(manager, QStringLiteral("[TarvikMac] Server exited"));
    QVERIFY2(exited > 0, qPrintable(lines.join(u'\n')));
    QVERIFY2(lines.value(exited - 1).contains(QStringLiteral("Shutting down")),
             qPrintable(lines.join(u'\n')));
}

void ServerManagerTest::serverThatDiedIsStartedAgainUnlessStopped() {
    TestWorld world;
    ServerManager manager(world.config());
    const auto killAfterItSettled = [&]() -> qint32 {
        // Past the start's watch: an exit now is no failed start.
        QTest::qWait(EtserverSupervisor::kStartWatchMs + 200);
        const qint32 pid = readAll(world.pidFile()).trimmed().toInt();
        if (pid > 0)
            ::kill(pid, SIGKILL);
        return pid;
    };
    const QString restarting = ServerTexts::logRestarting(9, 1000, 1, 3);

    // A stop during the pause before the restart holds.
    manager.startServer();
    QVERIFY(waitUntilListening(manager));
    QVERIFY(killAfterItSettled() > 0);
    QTRY_VERIFY(manager.logs().contains(restarting));
    QVERIFY(!manager.isRunning());
    manager.stopServer();
    QTest::qWait(1500);
    QVERIFY(!manager.isRunning());

    // Otherwise it runs again, as a new process, and its log says why.
    manager.clearLogs();
    manager.startServer();
    QVERIFY(waitUntilListening(manager));
    const qint32 first = killAfterItSettled();
    QTRY_VERIFY(manager.logs().contains(restarting));
    QTRY_VERIFY_WITH_TIMEOUT(manager.isRunning(), 5000);
    QTRY_VERIFY(readAll(world.pidFile()).trimmed().toInt() != first);
    manager.stopServer();
}

void ServerManagerTest::restartBudget_data() {
    QTest::addColumn<QList<qint64>>("restarts");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<std::optional<int>>("delay");
    QTest::newRow("first") << QList<qint64>{} << qint64(5000) << std::optional(1000);
    QTest::newRow("second, doubled") << QList<qint64>{1000} << qint64(5000) << std::optional(2000);
    QTest::newRow("third") << QList<qint64>{1000, 3000} << qint64(9000) << std::optional(4000);
    QTest::newRow("fourth within the minute: spent")
        << QList<qint64>{1000, 3000, 9000} << qint64(20'000) << std::optional<int>();
    QTest::newRow("old ones no longer count")
        << QList<qint64>{1000, 3000, 9000} << qint64(70'000) << std::optional(1000);
}

void ServerManagerTest::restartBudget() {
    QFETCH(QList<qint64>, restarts);
    QFETCH(qint64, now);
    QFETCH(std::optional<int>, delay);
    QCOMPARE(nextRestartDelayMs(restarts, now), delay);
}

void ServerManagerTest::portTaken() {
    TestWorld world;
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::AnyIPv4, world.config().serverPort));
    ServerManager manager(world.config());
    manager.startServer();
    QVERIFY(waitForExit(manager));
    QVERIFY(!manager.isRunning());
    QVERIFY(manager.logs().contains(
        QStringLiteral("[etserver] Error binding 2/1/6: 98 Address already in use")));
    QCOMPARE(logLines(manager).last(), QStringLiteral("[TarvikMac] Server exited with code 6"));
}

void ServerManagerTest::invalidUtf8IsDroppedAndOutputGoesOn() {
    TestWorld world;
    ScopedEnv broken("FAKE_ETSERVER_INVALID_UTF8", "1");
    ServerManager manager(world.config());
    manager.startServer();
    QVERIFY(waitUntilListening(manager));
    QVERIFY(!manager.logs().contains(QStringLiteral("broken")));
    QVERIFY(!manager.logs().contains(QChar::ReplacementCharacter));
    manager.stopServer();
}

void ServerManagerTest::floodKeepsTheLogWindow() {
    TestWorld world;
    ScopedEnv flood("FAKE_ETSERVER_FLOOD_BYTES", "3000000");
    ServerManager manager(world.config());
    manager.startServer();
    // The flood ends with a line numbered just below the byte count's share.
    QTRY_VERIFY_WITH_TIMEOUT(manager.logs().size() >= 10000 &&
                                 !manager.logs().contains(QStringLiteral("Support dir")),
                             20000);
    QTest::qWait(300);
    QVERIFY(manager.logs().size() <= 10000); // ASCII: code units are characters
    QVERIFY(manager.logs().endsWith(u'\n'));
    QVERIFY(manager.isRunning());
    manager.stopServer();
}

void ServerManagerTest::supervisorLinesAreNeverCut() {
    TestWorld world;
    world.mutableConfig().etserverOverride = world.path() + QStringLiteral("/missing");
    ServerManager manager(world.config());
    for (int i = 0; i < 300; ++i)
        manager.startServer();
    QCOMPARE(manager.logs().size(),
             300 * (QStringLiteral("[TarvikMac] Error: etserver binary not found in app bundle\n") +
                    ServerTexts::tag(ServerTexts::etserverNotAt(world.config().etserverOverride)))
                       .size());
}

void ServerManagerTest::unusableSupportFolderIsReported() {
    TestWorld world;
    // A file where the folder should be: mkpath fails whatever the user.
    QVERIFY(writeFile(world.config().supportDir, "not a folder"));
    ServerManager manager(world.config());
    manager.startServer();
    QVERIFY(manager.logs().contains(
        QStringLiteral("[TarvikMac] Warning: support dir %1 is not a writable folder\n")
            .arg(world.config().supportDir)));
    QVERIFY(waitUntilListening(manager)); // etserver still runs; it logs its own complaints
    manager.stopServer();
    QCOMPARE(readAll(world.config().supportDir), QByteArray("not a folder"));
}

void ServerManagerTest::restartKeepsTheNewServersState() {
    TestWorld world;
    ServerManager manager(world.config());
    manager.startServer();
    QVERIFY(waitUntilListening(manager));
    manager.startServer(); // stops the first, then launches a second once it is gone
    QTRY_VERIFY(logIndex(manager, QStringLiteral("[TarvikMac] Server stopped")) > 0);
    const qsizetype stopped = logIndex(manager, QStringLiteral("[TarvikMac] Server stopped"));
    QCOMPARE(logLines(manager).at(stopped + 1),
             QStringLiteral("[TarvikMac] Support dir: ") + world.config().supportDir);
    // The first server's exit arrives later and must not stop the second's clock.
    QTRY_VERIFY(manager.logs().contains(QStringLiteral("[TarvikMac] Server exited with code 15")));
    QVERIFY(manager.isRunning());
    QVERIFY(manager.pairingSession()->listener());
    QTRY_COMPARE_WITH_TIMEOUT(manager.uptime(), 1.0, 2500);
    manager.stopServer();
}

void ServerManagerTest::etserverGetsTheInheritedDescriptorLimit() {
    rlimit original{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &original), 0);
    if (original.rlim_max != RLIM_INFINITY && original.rlim_max < 1024)
        QSKIP("the hard descriptor limit is too low to lower and raise");
    // Start as a program that was handed a soft limit below its hard one.
    rlimit lowered = original;
    lowered.rlim_cur = 512;
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const long raised = raiseOpenFileLimit();
    QVERIFY(raised > 512);

    TestWorld world;
    world.setAutoStart(true);
    std::optional<ServerManager> manager(std::in_place, world.config());
    QTRY_VERIFY(manager->isRunning());
    QTRY_VERIFY(!readAll(manager->pidFilePath()).trimmed().isEmpty());
    const QByteArray pid = readAll(manager->pidFilePath()).trimmed();
    const QString limits =
        QString::fromUtf8(readAll(QStringLiteral("/proc/%1/limits").arg(QString::fromLatin1(pid))));
    const QRegularExpression row(QStringLiteral("Max open files\\s+(\\d+)"));
    QCOMPARE(row.match(limits).captured(1), QStringLiteral("512"));
    manager->stopServer();
    manager.reset();
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &original), 0);
}

QTEST_GUILESS_MAIN(ServerManagerTest)
#include "tst_servermanager.moc"
