#include "ServerTestHelpers.h"
#include "platform/Processes.h"
#include "platform/SystemError.h"
#include "server/OrphanCleanup.h"
#include "server/ServerTexts.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <cerrno>
#include <csignal>

namespace {
QString pidFileOf(const TestWorld& world) {
    return world.pidFile();
}

// namesPidFile() takes the arguments as raw bytes, so the readable test rows are converted here.
QList<QByteArray> bytesOf(const QStringList& arguments) {
    QList<QByteArray> bytes;
    for (const QString& argument : arguments)
        bytes.append(argument.toUtf8());
    return bytes;
}

// Ends a stray the test started, whatever the code under test did.
struct StrayGuard {
    qint32 pid;
    // A failed QVERIFY returns from the test function at once; a destructor still runs then, so no
    // process outlives the test.
    ~StrayGuard() {
        // The sign check matters: kill() with 0 signals the caller's own process group, and with
        // -1 every process it may signal.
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
    void startsAskedWhileStraysGo_data();
    void startsAskedWhileStraysGo();
    void stalePidFileIsRemovedSilently();
    void pidFileNamingAnotherProgramKillsNothing();
    void pidFileNamingAStrangerServerKillsNothing_data();
    void pidFileNamingAStrangerServerKillsNothing();
    void unusablePidFileIsLeftAndReported_data();
    void unusablePidFileIsLeftAndReported();
    void unreadablePidFileSaysTheSystemsReason();
    void pidFileStrayIsReportedOnce();
    void namesPidFile_data();
    void namesPidFile();
    void onlyServersOfThisFolderAreEnded_data();
    void onlyServersOfThisFolderAreEnded();
    void notARegularPidFileIsRefused_data();
    void notARegularPidFileIsRefused();
    void quitStopsTheChildAndSweepsThePidFile();
    void quitForcesAChildIgnoringTerm();
    void quitWaitsForTheStraysCleanUp();
    void quitRemovesAnUnusablePidFile();
};

void OrphanCleanupTest::strayFromPidFile() {
    TestWorld world;
    const StrayGuard stray{world.startStrayServer()};
    QVERIFY(stray.pid > 0);
    // The stray writes the file itself some time after it starts. A manager built earlier could
    // find it by the process search instead, and the log would say "via pgrep".
    QTRY_VERIFY(QFileInfo::exists(pidFileOf(world)));
    ConsoleCapture console;

    ServerManager manager(world.config());
    QVERIFY(waitForCleanup(manager));
    QVERIFY(!Processes::exists(stray.pid));
    // What was found goes to the manager's log, while the kill itself is told only on the console,
    // so the two are compared separately.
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
    QVERIFY(waitForCleanup(manager));
    QVERIFY(!Processes::exists(first.pid));
    QVERIFY(!Processes::exists(second.pid));
    const QStringList lines = logLines(manager);
    // One line for each stray plus the closing one. The order of the two strays is not fixed,
    // hence contains() for them and last() for the summary.
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.contains(
        QStringLiteral("[TarvikMac] Found orphaned server (PID %1 via pgrep)").arg(first.pid)));
    QVERIFY(lines.contains(
        QStringLiteral("[TarvikMac] Found orphaned server (PID %1 via pgrep)").arg(second.pid)));
    QCOMPARE(lines.last(), QStringLiteral("[TarvikMac] Cleaned up orphaned server(s)"));
}

void OrphanCleanupTest::strayIgnoringTermIsForced() {
    TestWorld world;
    // Ignoring SIGTERM forces the second step of the clean-up, and with no pid file the stray must
    // be found through the process list.
    const StrayGuard stray{world.startStrayServer({QStringLiteral("FAKE_ETSERVER_NO_PIDFILE=1"),
                                                   QStringLiteral("FAKE_ETSERVER_IGNORE_TERM=1")})};
    ConsoleCapture console;
    QElapsedTimer clock;
    clock.start();
    const ServerManager manager(world.config());
    // Construction waits for nothing; the stray is forced a second later.
    QVERIFY(clock.elapsed() < 500);
    QVERIFY(manager.isCleaningUp());
    QVERIFY(waitForCleanup(manager));
    // The lower bound shows that the stray was given its full second after SIGTERM before SIGKILL
    // was sent.
    QVERIFY(clock.elapsed() >= 1000);
    QVERIFY(waitForProcessGone(stray.pid, 1000));
    const QStringList lines = console.lines();
    const qsizetype killing =
        lines.indexOf(QStringLiteral("[TarvikMac] Killing etserver PID %1").arg(stray.pid));
    QVERIFY2(killing >= 0, qPrintable(lines.join(u'\n')));
    // value() gives an empty string past the end of the list, so a missing second line fails the
    // comparison instead of going out of range.
    QCOMPARE(lines.value(killing + 1),
             QStringLiteral("[TarvikMac] Force killing etserver PID %1").arg(stray.pid));
}

void OrphanCleanupTest::startsAskedWhileStraysGo_data() {
    QTest::addColumn<int>("starts");
    QTest::addColumn<bool>("thenStop");
    // Expected number of launches, used three ways: whether the server runs, how many start lines
    // are logged, and how many processes are left.
    QTest::addColumn<int>("launches");
    QTest::newRow("a start: launched once they are gone") << 1 << false << 1;
    QTest::newRow("two starts: one launch") << 2 << false << 1;
    QTest::newRow("a start, then a stop: nothing launched") << 1 << true << 0;
}

// The starts wait for the strays; the views see a start under way.
void OrphanCleanupTest::startsAskedWhileStraysGo() {
    QFETCH(int, starts);
    QFETCH(bool, thenStop);
    QFETCH(int, launches);
    TestWorld world;
    // A stray that ignores SIGTERM keeps the clean-up going for about a second, so the calls below
    // surely fall inside it.
    const StrayGuard stray{world.startStrayServer({QStringLiteral("FAKE_ETSERVER_NO_PIDFILE=1"),
                                                   QStringLiteral("FAKE_ETSERVER_IGNORE_TERM=1")})};
    const ConsoleCapture console;
    ServerManager manager(world.config());
    QVERIFY(manager.isCleaningUp());
    // The event loop does not turn between these calls, so both starts of the second row are asked
    // before the clean-up can end.
    for (int i = 0; i < starts; ++i)
        manager.startServer();
    QVERIFY(manager.isStarting());
    if (thenStop)
        manager.stopServer();
    // With a stop after the start the waiting start is withdrawn at once: thenStop true expects
    // isStarting() false.
    QCOMPARE(manager.isStarting(), !thenStop);
    QVERIFY(!manager.isRunning());
    QVERIFY(waitForCleanup(manager));
    QVERIFY(QTest::qWaitFor([&] { return !manager.isStarting(); }, 5000));
    // Leaves time for a launch that should not happen to show itself; without it the rows with
    // fewer launches than starts could pass too early.
    QTest::qWait(200);
    QCOMPARE(manager.isRunning(), launches > 0);
    QCOMPARE(logLines(manager).count(QStringLiteral("[TarvikMac] Starting server on port %1...")
                                         .arg(world.config().serverPort)),
             launches);
    // Counts processes and not just log lines, so it also catches a stray that survived next to
    // the new server.
    QCOMPARE(findEtserverProcesses(pidFileOf(world)).size(), launches);
    if (launches > 0)
        QVERIFY(stopAndWait(manager));
}

void OrphanCleanupTest::stalePidFileIsRemovedSilently() {
    TestWorld world;
    qint32 gone = 0;
    {
        // The inner scope ends the guard once the process is dead; only its number is kept, in
        // `gone`.
        const StrayGuard stray{world.startStrayServer()};
        QTRY_VERIFY(QFileInfo::exists(pidFileOf(world)));
        gone = stray.pid;
        ::kill(stray.pid, SIGKILL);
        QVERIFY(waitForProcessGone(stray.pid, 2000));
    }
    // A precondition: SIGKILL gave the server no chance to remove its file, so the file still
    // names the dead process.
    QCOMPARE(readAll(pidFileOf(world)).trimmed(), QByteArray::number(gone));
    ServerManager manager(world.config());
    QVERIFY(waitForCleanup(manager));
    // A dead id is no orphan: the file goes, but nothing is logged as found or cleaned up.
    QCOMPARE(manager.logs(), QString());
    QVERIFY(!QFileInfo::exists(pidFileOf(world)));
}

void OrphanCleanupTest::pidFileNamingAnotherProgramKillsNothing() {
    // A stale id that now belongs to something else: here, this test.
    TestWorld world;
    // The support folder may not exist before a server or a manager has used it, and writeFile
    // needs it.
    QDir().mkpath(world.config().supportDir);
    // If the clean-up trusted the number alone it would kill this very test, so reaching the lines
    // below is part of the proof.
    QVERIFY(
        writeFile(pidFileOf(world), QByteArray::number(QCoreApplication::applicationPid()) + '\n'));
    ServerManager manager(world.config());
    QVERIFY(waitForCleanup(manager));
    QCOMPARE(manager.logs(), QString());
    QVERIFY(!QFileInfo::exists(pidFileOf(world)));
}

void OrphanCleanupTest::pidFileNamingAStrangerServerKillsNothing_data() {
    // A stale pid file names an etserver of this user that was not started
    // for this folder; "OTHER" stands for another support folder's pid file.
    QTest::addColumn<QStringList>("arguments");
    // Chooses the path under test: the clean-up at construction, or the sweep in
    // stopServerForQuit().
    QTest::addColumn<bool>("atQuit");
    const QStringList none{QStringLiteral("--verbose"), QStringLiteral("1")};
    const QStringList other{QStringLiteral("--pidfile"), QStringLiteral("OTHER")};
    QTest::newRow("the user's own server, at start") << none << false;
    QTest::newRow("the user's own server, at quit") << none << true;
    QTest::newRow("another folder's server, at start") << other << false;
    QTest::newRow("another folder's server, at quit") << other << true;
}

void OrphanCleanupTest::pidFileNamingAStrangerServerKillsNothing() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, atQuit);
    TestWorld world;
    TestWorld other;
    // The other world's path is known only at run time, so the rows carry a placeholder. Rows
    // without it pass through unchanged.
    arguments.replaceInStrings(QStringLiteral("OTHER"), pidFileOf(other));
    const StrayGuard stray{
        world.startStrayServerWith(arguments, {QStringLiteral("FAKE_ETSERVER_NO_PIDFILE=1")})};
    QVERIFY(stray.pid > 0);
    QDir().mkpath(world.config().supportDir);
    if (!atQuit)
        QVERIFY(writeFile(pidFileOf(world), QByteArray::number(stray.pid) + '\n'));
    ServerManager manager(world.config());
    QVERIFY(waitForCleanup(manager));
    if (atQuit) {
        // Written only after the clean-up at start, which would otherwise have removed the file
        // before the quit path could read it.
        QVERIFY(writeFile(pidFileOf(world), QByteArray::number(stray.pid) + '\n'));
        manager.stopServerForQuit();
    }
    // A signal sent by mistake would need a moment to take effect; the stray obeys SIGTERM, so it
    // would be gone by the check below.
    QTest::qWait(200);
    QVERIFY(Processes::exists(stray.pid));
    QVERIFY(!manager.logs().contains(QStringLiteral("Found orphaned server")));
    // Sparing the process does not spare the file: a pid file that names a stranger is stale and
    // is removed.
    QVERIFY(!QFileInfo::exists(pidFileOf(world)));
}

void OrphanCleanupTest::unusablePidFileIsLeftAndReported_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("problem");
    QTest::newRow("letters") << QByteArray("etserver\n")
                             << QStringLiteral("it holds no process id");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("it holds no process id");
    // Zero and the negative row parse as numbers but are no process ids; passed to kill() they
    // would address whole groups of processes.
    QTest::newRow("zero") << QByteArray("0") << QStringLiteral("it holds no process id");
    QTest::newRow("negative") << QByteArray("-1") << QStringLiteral("it holds no process id");
    // The length is given because the first byte is NUL: without it the text would end there and
    // the row would repeat the empty one.
    QTest::newRow("binary") << QByteArray("\x00\xff\x13\x37", 4)
                            << QStringLiteral("it is not text");
    // Every character is a digit, so only a limit on the length can give this reason.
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
    QVERIFY(waitForCleanup(manager));
    QCOMPARE(
        manager.logs(),
        QStringLiteral("[TarvikMac] Ignoring pid file %1: %2\n").arg(pidFileOf(world), problem));
    // At start an unusable file is left byte for byte as it was; quitRemovesAnUnusablePidFile()
    // shows that quitting does remove it.
    QCOMPARE(readAll(pidFileOf(world)), content);
}

// Our tests read every file they make, so the reason of a read that failed
// is seen here rather than through a file.
void OrphanCleanupTest::unreadablePidFileSaysTheSystemsReason() {
    // Built by hand with no process id and the error number a failed read would leave, so the text
    // is tested without depending on file permissions, which do not hold back root.
    const PidFileContent content{std::nullopt, PidFileContent::Problem::unreadable, EACCES, false};
    QCOMPARE(ServerTexts::logPidFileUnusable(QStringLiteral("/x/etserver.pid"), content),
             QStringLiteral("[TarvikMac] Ignoring pid file /x/etserver.pid: ") +
                 systemErrorText(EACCES) + u'\n');
    // Without this an empty reason would pass, since the comparison above builds its expected text
    // from the same function.
    QVERIFY(!systemErrorText(EACCES).isEmpty());
}

void OrphanCleanupTest::pidFileStrayIsReportedOnce() {
    TestWorld world;
    // Both carry this folder's pid file; only the first wrote it.
    const StrayGuard named{world.startStrayServer()};
    // The second stray starts only after the first has written the file, so it is clear which id
    // the file holds.
    QTRY_VERIFY(QFileInfo::exists(pidFileOf(world)));
    const StrayGuard unnamed{
        world.startStrayServer({QStringLiteral("FAKE_ETSERVER_NO_PIDFILE=1")})};
    QVERIFY(named.pid > 0 && unnamed.pid > 0);
    ServerManager manager(world.config());
    QVERIFY(waitForCleanup(manager));
    QVERIFY(!Processes::exists(named.pid));
    QVERIFY(!Processes::exists(unnamed.pid));
    // The process search also matches the first stray, as its command line names the same file,
    // yet it is listed once, under the pid file. Lines from the file come before those from the
    // search.
    QCOMPARE(
        logLines(manager),
        (QStringList{
            QStringLiteral("[TarvikMac] Found orphaned server (PID %1 from pidfile)")
                .arg(named.pid),
            QStringLiteral("[TarvikMac] Found orphaned server (PID %1 via pgrep)").arg(unnamed.pid),
            QStringLiteral("[TarvikMac] Cleaned up orphaned server(s)")}));
}

void OrphanCleanupTest::namesPidFile_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("names");
    const QString ours = QStringLiteral("/home/u/.local/share/TarvikMac/etserver.pid");
    const QString server = QStringLiteral("/usr/bin/etserver");
    const QString option = QStringLiteral("--pidfile");
    QTest::newRow("ours") << QStringList{server, QStringLiteral("--port"), QStringLiteral("2022"),
                                         option, ours}
                          << true;
    QTest::newRow("joined with =") << QStringList{server, option + u'=' + ours} << true;
    // Paths are compared after cleaning: the double slash and the "/./" collapse, which leaves the
    // same path as `ours`.
    QTest::newRow("uncleaned spelling")
        << QStringList{server, option,
                       QStringLiteral("/home/u/.local//share/./TarvikMac/etserver.pid")}
        << true;
    QTest::newRow("another folder's")
        << QStringList{server, option, QStringLiteral("/home/u/other/TarvikMac/etserver.pid")}
        << false;
    QTest::newRow("none: the user's own server")
        << QStringList{server, QStringLiteral("--cfgfile"), QStringLiteral("/etc/et.cfg")} << false;
    // The path alone does not count; it has to be the value of --pidfile.
    QTest::newRow("ours as another option's value")
        << QStringList{server, QStringLiteral("--logdir"), ours} << false;
    // Our path stands before the option and nothing follows it, so the option has no value to
    // compare.
    QTest::newRow("option without a value") << QStringList{server, ours, option} << false;
    // Only the file name matches. A relative path does not say which folder it belongs to, so it
    // is not taken as ours.
    QTest::newRow("relative") << QStringList{server, option, QStringLiteral("etserver.pid")}
                              << false;
    // When the option is repeated the last one decides: this row ends on another file and gives
    // false, the next ends on ours and gives true.
    QTest::newRow("ours, then another")
        << QStringList{server, option, ours, option, QStringLiteral("/tmp/x.pid")} << false;
    QTest::newRow("another, then ours")
        << QStringList{server, option, QStringLiteral("/tmp/x.pid"), option, ours} << true;
    // The first argument is the program's own name and is not searched for options.
    QTest::newRow("only argv[0]") << QStringList{option + u'=' + ours} << false;
    QTest::newRow("empty") << QStringList{} << false;
}

void OrphanCleanupTest::namesPidFile() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, names);
    // The leading :: is needed, because inside the class the plain name means the test slot and
    // hides the free function.
    QCOMPARE(::namesPidFile(bytesOf(arguments),
                            QStringLiteral("/home/u/.local/share/TarvikMac/etserver.pid")),
             names);
}

void OrphanCleanupTest::onlyServersOfThisFolderAreEnded_data() {
    // Each stray runs the stand-in etserver with these arguments after
    // "--port N"; "PIDFILE" stands for this world's pid file, "OTHER" for
    // one in another support folder. None writes a pid file: the search
    // alone must find it.
    QTest::addColumn<bool>("isEtserver"); // false: a shell with that command line
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("removed");
    const QString pidFile = QStringLiteral("PIDFILE");
    QTest::newRow("started with our pid file")
        << true << QStringList{QStringLiteral("--pidfile"), pidFile} << true;
    QTest::newRow("our pid file, joined with =")
        << true << QStringList{QStringLiteral("--pidfile=PIDFILE")} << true;
    QTest::newRow("another instance's server")
        << true << QStringList{QStringLiteral("--pidfile"), QStringLiteral("OTHER")} << false;
    QTest::newRow("the user's own server, no pid file")
        << true << QStringList{QStringLiteral("--verbose"), QStringLiteral("1")} << false;
    QTest::newRow("our pid file as another option's value")
        << true << QStringList{QStringLiteral("--logdir"), pidFile} << false;
    // The command line matches in full, so this row shows that the program itself is checked too.
    QTest::newRow("not an etserver, our pid file")
        << false << QStringList{QStringLiteral("--pidfile"), pidFile} << false;
}

void OrphanCleanupTest::onlyServersOfThisFolderAreEnded() {
    QFETCH(bool, isEtserver);
    QFETCH(QStringList, arguments);
    QFETCH(bool, removed);
    TestWorld world;
    TestWorld other;
    for (QString& argument : arguments) {
        argument.replace(QStringLiteral("PIDFILE"), pidFileOf(world));
        argument.replace(QStringLiteral("OTHER"), pidFileOf(other));
    }
    qint64 shell = 0;
    if (!isEtserver) {
        // After -c and the script, "sh" becomes $0 and the rest become positional parameters: the
        // pid file shows in the command line but has no effect. The script loops because a shell
        // may replace itself with a single last command, and the arguments would be lost with it.
        QVERIFY(QProcess::startDetached(QStringLiteral("/bin/sh"),
                                        QStringList{QStringLiteral("-c"),
                                                    QStringLiteral("while :; do sleep 1; done"),
                                                    QStringLiteral("sh")} +
                                            arguments,
                                        {}, &shell));
    }
    const StrayGuard stray{
        isEtserver
            ? world.startStrayServerWith(arguments, {QStringLiteral("FAKE_ETSERVER_NO_PIDFILE=1")})
            : qint32(shell)};
    QVERIFY(stray.pid > 0);
    // Makes sure the process was alive before the manager was built, so its absence afterwards is
    // the work of the clean-up.
    QVERIFY(Processes::exists(stray.pid));

    ServerManager manager(world.config());
    QVERIFY(waitForCleanup(manager));
    QCOMPARE(!Processes::exists(stray.pid), removed);
    if (removed) {
        QCOMPARE(logLines(manager),
                 (QStringList{QStringLiteral("[TarvikMac] Found orphaned server (PID %1 via pgrep)")
                                  .arg(stray.pid),
                              QStringLiteral("[TarvikMac] Cleaned up orphaned server(s)")}));
    } else {
        // Servers that are spared are not mentioned at all, so the user sees no line about
        // processes that are not ours.
        QCOMPARE(manager.logs(), QString());
    }
}

void OrphanCleanupTest::notARegularPidFileIsRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("problem");
    QTest::newRow("symbolic link to a live server's id")
        << QStringLiteral("link") << QStringLiteral("it is a symbolic link");
    QTest::newRow("dangling symbolic link")
        << QStringLiteral("dangling") << QStringLiteral("it is a symbolic link");
    QTest::newRow("folder") << QStringLiteral("folder")
                            << QStringLiteral("it is not a regular file");
}

void OrphanCleanupTest::notARegularPidFileIsRefused() {
    QFETCH(QString, kind);
    QFETCH(QString, problem);
    TestWorld world;
    const QString pidFile = pidFileOf(world);
    // The stray's command line names this path and not the world's pid file, so the process search
    // does not match it; only following the link could lead to it.
    const QString elsewhere = world.path() + QStringLiteral("/elsewhere.pid");
    // A live server known only through the link's target.
    const StrayGuard stray{
        world.startStrayServerWith({QStringLiteral("--pidfile"), elsewhere}, {})};
    QVERIFY(stray.pid > 0);
    QTRY_VERIFY(QFileInfo::exists(elsewhere));
    QDir().mkpath(world.config().supportDir);
    if (kind == u"link")
        QVERIFY(QFile::link(elsewhere, pidFile));
    else if (kind == u"dangling")
        QVERIFY(QFile::link(world.path() + QStringLiteral("/nothing"), pidFile));
    else
        QVERIFY(QDir().mkpath(pidFile));

    ServerManager manager(world.config());
    QVERIFY(waitForCleanup(manager));
    QCOMPARE(manager.logs(),
             QStringLiteral("[TarvikMac] Ignoring pid file %1: %2\n").arg(pidFile, problem));
    QVERIFY(Processes::exists(stray.pid));
    // isSymLink() looks at the link itself. QFileInfo::exists() follows it and would report the
    // dangling one as missing.
    QVERIFY(QFileInfo(pidFile).isSymLink() || QFileInfo(pidFile).isDir());

    // The quit path reads nothing through it either, says so, and removes
    // what it can.
    QVERIFY(stopForQuitAndWait(manager));
    QCOMPARE(logLines(manager).last(),
             QStringLiteral("[TarvikMac] Ignoring pid file %1: %2").arg(pidFile, problem));
    // Removing the link at quit must not reach through to the server its target names.
    QVERIFY(Processes::exists(stray.pid));
    // Only the links are required to be gone; nothing is asserted about the folder.
    if (kind != u"folder")
        QVERIFY(!QFileInfo(pidFile).isSymLink());
}

void OrphanCleanupTest::quitStopsTheChildAndSweepsThePidFile() {
    TestWorld world;
    ServerManager manager(world.config());
    QVERIFY(waitForCleanup(manager));
    manager.startServer();
    QVERIFY(waitUntilListening(manager));
    QTRY_VERIFY(QFileInfo::exists(pidFileOf(world)));
    // Read now, because the second server is about to overwrite the file with its own id.
    const qint32 child = readAll(pidFileOf(world)).trimmed().toInt();
    // A second server known only through a pid file of its own.
    const StrayGuard stray{world.startStrayServer()};
    // From here the file names the stray, and the manager has to know its own child without it.
    // Quitting must therefore end two processes by two different routes.
    QTRY_COMPARE(readAll(pidFileOf(world)).trimmed().toInt(), stray.pid);

    QElapsedTimer clock;
    clock.start();
    QVERIFY(stopForQuitAndWait(manager));
    // Both servers obey SIGTERM, so the quit must finish before the one-second step to SIGKILL.
    QVERIFY(clock.elapsed() < 1000);
    QVERIFY(!Processes::exists(child));
    QVERIFY(!Processes::exists(stray.pid));
    QVERIFY(!QFileInfo::exists(pidFileOf(world)));
    // The child's exit may be said after it.
    QVERIFY(
        logLines(manager).contains(QStringLiteral("[TarvikMac] Stopping server for app quit...")));
}

void OrphanCleanupTest::quitForcesAChildIgnoringTerm() {
    TestWorld world;
    // The server is started by the manager, not by the test, so the setting reaches it through the
    // inherited environment and must be in place before startServer().
    ScopedEnv ignoreTerm("FAKE_ETSERVER_IGNORE_TERM", "1");
    ServerManager manager(world.config());
    QVERIFY(waitForCleanup(manager));
    manager.startServer();
    QVERIFY(waitUntilListening(manager));
    QTRY_VERIFY(QFileInfo::exists(pidFileOf(world)));
    const qint32 child = readAll(pidFileOf(world)).trimmed().toInt();
    QElapsedTimer clock;
    clock.start();
    manager.stopServerForQuit();
    // The stop returns at once; SIGKILL follows a second later.
    QVERIFY(clock.elapsed() < 500);
    QVERIFY(QTest::qWaitFor([&] { return manager.isQuitStopFinished(); }, 5000));
    // The lower bound proves that the child got its second to end by itself; the upper one, that
    // the quit ends soon after the SIGKILL and does not wait out a further delay.
    QVERIFY(clock.elapsed() >= 1000 && clock.elapsed() < 1800);
    QVERIFY(waitForProcessGone(child, 500));
}

// A quit during the clean-up is over only once the strays have gone: the
// program may end right after it.
void OrphanCleanupTest::quitWaitsForTheStraysCleanUp() {
    TestWorld world;
    const StrayGuard stray{world.startStrayServer({QStringLiteral("FAKE_ETSERVER_NO_PIDFILE=1"),
                                                   QStringLiteral("FAKE_ETSERVER_IGNORE_TERM=1")})};
    QVERIFY(stray.pid > 0);
    const ConsoleCapture console;
    ServerManager manager(world.config());
    // A precondition: the quit below must arrive while the stray, which ignores SIGTERM, is still
    // being ended.
    QVERIFY(manager.isCleaningUp());
    manager.stopServerForQuit();
    // The manager has no child of its own here, so only the unfinished clean-up can hold the quit
    // back.
    QVERIFY(!manager.isQuitStopFinished());
    QVERIFY(QTest::qWaitFor([&] { return manager.isQuitStopFinished(); }, 5000));
    QVERIFY(!manager.isCleaningUp());
    QVERIFY(waitForProcessGone(stray.pid, 500));
    QVERIFY(!manager.logs().contains(QStringLiteral("Starting server")));
}

void OrphanCleanupTest::quitRemovesAnUnusablePidFile() {
    TestWorld world;
    QDir().mkpath(world.config().supportDir);
    QVERIFY(writeFile(pidFileOf(world), "garbage"));
    ServerManager manager(world.config());
    QVERIFY(waitForCleanup(manager));
    // The clean-up at start left the file alone, so its removal below is the work of the quit
    // path.
    QVERIFY(QFileInfo::exists(pidFileOf(world)));
    QVERIFY(stopForQuitAndWait(manager));
    QVERIFY(!QFileInfo::exists(pidFileOf(world)));
    // The quit path reads the file again before removing it, so the reason is the last line of the
    // log.
    QCOMPARE(logLines(manager).last(),
             QStringLiteral("[TarvikMac] Ignoring pid file %1: it holds no process id")
                 .arg(pidFileOf(world)));
}

// Runs with a QCoreApplication, so no display is needed, while the timers and process signals
// these tests wait for still get an event loop.
QTEST_GUILESS_MAIN(OrphanCleanupTest)
#include "tst_orphancleanup.moc"
