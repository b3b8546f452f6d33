/*
 * Runs the real executable as a child process and checks how it starts, hands over and ends. A
 * test builds a TestWorld, chooses the environment that decides between windows and headless,
 * starts the program and waits for the pid file that its server writes. It then compares the
 * program's collected output with the expected texts and ends the program by a signal or by taking
 * its X server away. Most of the checks after that ask whether the server went too. The server is
 * a process of its own, so a test has to follow both pids.
 */
#include "app/control/ControlTexts.h"
#include "app/desktop/DesktopTexts.h"
#include "platform/Processes.h"
#include "server/OrphanCleanup.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <csignal>

namespace {
// The desktop program on the offscreen platform: a display is named, so
// plain `tarvikmac` starts the windows, but nothing draws on a screen.
QProcessEnvironment desktopEnvironment(const TestWorld& world) {
    // Starts from the headless environment and changes only what picks the display; insert()
    // replaces a value that is already there.
    QProcessEnvironment env = world.headlessEnvironment();
    // No X server has to answer at this name, since the offscreen platform does not connect to
    // one. staleDisplayRunsHeadless() covers a dead name without that platform.
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":tarvik-test"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

// Must run before startProgram(): QSettings writes the file at the latest when it is destroyed at
// the end of this function, so the program finds the value from its first read.
void markSetupDone(const TestWorld& world, bool done) {
    QSettings settings(world.config().settingsFile, QSettings::IniFormat);
    settings.setValue(QStringLiteral("hasCompletedOnboarding"), done);
}

// One started program and the file that collects its output. A file, unlike a pipe, can be read
// again from the beginning while the program runs and after it has ended.
struct Run {
    // Destroying a QProcess kills a program that still runs, so a check that returns early does
    // not leave it behind. That kill does not reach the server; ServerReaper is there for it.
    std::unique_ptr<QProcess> process;
    QString outputFile;
    QString output() const { return QString::fromUtf8(readAll(outputFile)); }
};

// Starts the program with stdout and stderr merged into one file in the world's directory. Two
// runs in the same world need different names, because starting empties the file.
Run startProgram(const TestWorld& world, const QProcessEnvironment& env,
                 const QStringList& arguments, const QString& name,
                 const QString& executable = QStringLiteral(TARVIK_EXECUTABLE)) {
    Run run;
    run.process = std::make_unique<QProcess>();
    run.outputFile = world.path() + u'/' + name + QStringLiteral(".out");
    run.process->setProcessEnvironment(env);
    run.process->setProcessChannelMode(QProcess::MergedChannels);
    run.process->setStandardOutputFile(run.outputFile);
    run.process->start(executable, arguments);
    // After this the process id is known; the tests send signals to it and expect it in the
    // hand-over texts.
    run.process->waitForStarted();
    return run;
}

// Polls the pid file up to 150 times, 100 ms apart, so about 15 seconds at most. Returns 0 when no
// pid turned up, which callers rule out with `server > 0` before they use it.
qint32 waitForServer(const TestWorld& world) {
    const QString pidFile = world.headlessPidFile();
    for (int i = 0; i < 150 && !readPidFile(pidFile).pid; ++i)
        QTest::qWait(100);
    // Read once more after the loop, so a pid written during the last wait still counts.
    const std::optional<qint32> pid = readPidFile(pidFile).pid;
    return pid ? *pid : 0;
}

// Ends, when the test is over, a server that its program left running.
struct ServerReaper {
    // Stays 0 when no server came up. The check for a positive pid matters: kill() with 0 would
    // signal the test's own process group.
    qint32 pid = 0;
    ~ServerReaper() {
        if (pid > 0 && Processes::exists(pid))
            ::kill(pid, SIGKILL);
    }
};

// Asks with SIGTERM and gives the program 10 seconds for its own shutdown, then kills it so that
// the test can go on. Does nothing for a program that has already ended, so its pid is not
// signalled again.
void endProgram(Run& run) {
    if (!run.process || run.process->state() == QProcess::NotRunning)
        return;
    ::kill(qint32(run.process->processId()), SIGTERM);
    if (!run.process->waitForFinished(10000)) {
        run.process->kill();
        run.process->waitForFinished(2000);
    }
}
} // namespace

// The real executable as a desktop program, ended and started again the
// way a session does it.
class DesktopProcessTest : public QObject {
    Q_OBJECT
private slots:
    void endedBySignalLeavesNothingBehind_data();
    void endedBySignalLeavesNothingBehind();
    void secondStartHandsOverToTheDesktop_data();
    void secondStartHandsOverToTheDesktop();
    void secondStartFindsAHeadlessOne();
    void withoutDisplayRunsHeadless();
    void staleDisplayRunsHeadless();
    void displayGoneLeavesNothingBehind();
    void windowsRunInTheDesktopExecutable();
};

// Setup done and not done are both covered for SIGTERM; SIGINT and SIGHUP take one state each.
void DesktopProcessTest::endedBySignalLeavesNothingBehind_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("setupDone");
    QTest::newRow("SIGTERM, setup window open") << SIGTERM << false;
    QTest::newRow("SIGTERM, no window") << SIGTERM << true;
    QTest::newRow("SIGINT") << SIGINT << false;
    QTest::newRow("SIGHUP") << SIGHUP << true;
}

// Waits for the server and then for the tray message before it sends the signal, so the signal
// meets a desktop program that is up and not one still starting.
void DesktopProcessTest::endedBySignalLeavesNothingBehind() {
    QFETCH(int, signalNumber);
    QFETCH(bool, setupDone);
    TestWorld world;
    world.setAutoStart(true);
    markSetupDone(world, setupDone);

    Run program = startProgram(world, desktopEnvironment(world), {}, QStringLiteral("desktop"));
    const qint32 server = waitForServer(world);
    QVERIFY2(server > 0, qPrintable(program.output()));
    QVERIFY(Processes::exists(server));
    // The desktop program, not the headless one: with no tray on the
    // offscreen platform it says so and shows its panel as a window.
    QTRY_VERIFY_WITH_TIMEOUT(program.output().contains(DesktopTexts::noTray()), 5000);

    ::kill(qint32(program.process->processId()), signalNumber);
    QVERIFY(program.process->waitForFinished(10000));
    // A signal that is not handled ends a process as a crash. NormalExit shows that the program
    // caught it and left by its own path, and only then does the exit code mean anything.
    QCOMPARE(program.process->exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.process->exitCode() == 0, qPrintable(program.output()));
    // The program has ended by now, so the server gets only a short wait: it has to go with the
    // program, not some time later.
    QVERIFY(waitForProcessGone(server, 500));
    QVERIFY(!QFileInfo::exists(world.headlessPidFile()));
}

// With a desktop program running, a second start has to give way whether it asks for windows or
// for `--headless`.
void DesktopProcessTest::secondStartHandsOverToTheDesktop_data() {
    QTest::addColumn<QStringList>("secondArguments");
    QTest::newRow("desktop again") << QStringList();
    QTest::newRow("--headless") << QStringList{QStringLiteral("--headless")};
}

void DesktopProcessTest::secondStartHandsOverToTheDesktop() {
    QFETCH(QStringList, secondArguments);
    TestWorld world;
    world.setAutoStart(true);
    markSetupDone(world, true);
    const QProcessEnvironment env = desktopEnvironment(world);

    Run first = startProgram(world, env, {}, QStringLiteral("first"));
    const qint32 server = waitForServer(world);
    QVERIFY2(server > 0, qPrintable(first.output()));

    Run second = startProgram(world, env, secondArguments, QStringLiteral("second"));
    // The second program has to end by itself; nothing here signals it.
    QVERIFY(second.process->waitForFinished(20000));
    QCOMPARE(second.process->exitCode(), 0);
    // Compares the whole output, stderr included: one line naming the first program's pid, and
    // nothing besides.
    QCOMPARE(second.output(),
             ControlTexts::handedOverToDesktop(first.process->processId()) + u'\n');
    // The same pid, alive and still in the pid file, shows that the second start neither replaced
    // the server nor started another.
    QVERIFY(Processes::exists(server));
    QCOMPARE(readPidFile(world.headlessPidFile()).pid, std::optional<qint32>(server));
    QCOMPARE(first.process->state(), QProcess::Running);
    endProgram(first);
    QVERIFY(waitForProcessGone(server, 1000));
}

// The reverse order: a headless program runs and a start with windows comes second. It hands over
// as well, but with a different text, which points to the status command.
void DesktopProcessTest::secondStartFindsAHeadlessOne() {
    TestWorld world;
    world.setAutoStart(true);
    const QProcessEnvironment env = desktopEnvironment(world);

    // The display is named here too, so it is the argument alone that makes this run headless.
    Run first = startProgram(world, env, {QStringLiteral("--headless")}, QStringLiteral("first"));
    const qint32 server = waitForServer(world);
    QVERIFY2(server > 0, qPrintable(first.output()));

    Run second = startProgram(world, env, {}, QStringLiteral("second"));
    QVERIFY(second.process->waitForFinished(20000));
    QCOMPARE(second.process->exitCode(), 0);
    const QString line = second.output();
    QCOMPARE(line, ControlTexts::handedOver(first.process->processId()) + u'\n');
    QVERIFY(line.contains(QStringLiteral("tarvikmac status")));
    QVERIFY(Processes::exists(server));
    endProgram(first);
}

// With neither display variable set, plain `tarvikmac` says so in its first line and goes on as a
// headless program that has a server and ends cleanly on SIGTERM.
void DesktopProcessTest::withoutDisplayRunsHeadless() {
    TestWorld world;
    world.setAutoStart(true);
    QProcessEnvironment env = world.headlessEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Qt's own platform choice must not matter.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));

    Run program = startProgram(world, env, {}, QStringLiteral("nodisplay"));
    const qint32 server = waitForServer(world);
    QVERIFY2(server > 0, qPrintable(program.output()));
    // Only the beginning is compared, since the headless run may print more after this line.
    QVERIFY(program.output().startsWith(DesktopTexts::noDisplay() + u'\n'));
    endProgram(program);
    QCOMPARE(program.process->exitCode(), 0);
    QVERIFY(waitForProcessGone(server, 1000));
    QVERIFY(!QFileInfo::exists(world.headlessPidFile()));
}

void DesktopProcessTest::staleDisplayRunsHeadless() {
    TestWorld world;
    world.setAutoStart(true);
    QProcessEnvironment env = world.headlessEnvironment();
    // A display that was there once: named, but no server behind it.
    QString display;
    // Takes the first number without a socket file: if X9000 exists and X9001 does not, the
    // display is ":9001". Numbers this high keep clear of displays in normal use.
    for (int number = 9000; number < 9100 && display.isEmpty(); ++number) {
        if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
            display = QStringLiteral(":%1").arg(number);
    }
    env.insert(QStringLiteral("DISPLAY"), display);
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // A platform named here, such as offscreen, could do without the X server and hide that the
    // display is dead.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));

    Run program = startProgram(world, env, {}, QStringLiteral("stale"));
    const qint32 server = waitForServer(world);
    QVERIFY2(server > 0, qPrintable(program.output()));
    QVERIFY2(program.output().startsWith(DesktopTexts::displayUnreachable(display, {}) + u'\n'),
             qPrintable(program.output()));
    endProgram(program);
    QCOMPARE(program.process->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process->exitCode(), 0);
    QVERIFY(waitForProcessGone(server, 1000));
}

// The X server ends first (log-out): Qt exits at once, without its quit
// path; the server must go all the same.
void DesktopProcessTest::displayGoneLeavesNothingBehind() {
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        QSKIP("needs Xvfb (package xvfb)");
    QString display;
    // Looks at the lock file as well as the socket, since Xvfb refuses a number whose lock is
    // held. The range starts after the one in staleDisplayRunsHeadless(), so the two tests do not
    // pick the same number.
    for (int number = 9100; number < 9200 && display.isEmpty(); ++number) {
        if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) &&
            !QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            display = QStringLiteral(":%1").arg(number);
    }
    // Declared before the program, so that on an early return the program is destroyed first and
    // the X server last.
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"),
               {display, QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("800x600x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QVERIFY(xvfb.waitForStarted());
    // sliced(1) drops the colon: ":9100" gives "/tmp/.X11-unix/X9100".
    const QString socket = QStringLiteral("/tmp/.X11-unix/X") + display.sliced(1);
    // A started process does not yet accept connections; the socket file shows that Xvfb has got
    // that far.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 10000);

    TestWorld world;
    world.setAutoStart(true);
    QProcessEnvironment env = world.headlessEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    // The program needs a real connection to this X server, because on the offscreen platform it
    // would not notice the server going.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    Run program = startProgram(world, env, {}, QStringLiteral("xgone"));
    const qint32 server = waitForServer(world);
    QVERIFY2(server > 0, qPrintable(program.output()));
    // A failing run must not leave the server behind.
    const ServerReaper reaper{server};
    // Its windows must be up before the X server ends, or the test would only see a start that
    // failed.
    QTRY_VERIFY_WITH_TIMEOUT(program.output().contains(DesktopTexts::noTray()), 10000);

    xvfb.terminate();
    QVERIFY(xvfb.waitForFinished(5000));
    // Checks only that the program ends; its exit status is left open, as it did not leave by its
    // quit path.
    QVERIFY2(program.process->waitForFinished(10000), qPrintable(program.output()));
    QVERIFY(waitForProcessGone(server, 2000));
    QVERIFY(!QFileInfo::exists(world.headlessPidFile()));
}

void DesktopProcessTest::windowsRunInTheDesktopExecutable() {
    // The command hands a run with windows over in the same process; the
    // command's own file loads no GUI library.
    {
        // The block ends the first program and its world before the second half starts another.
        TestWorld world;
        world.setAutoStart(true);
        Run program =
            startProgram(world, desktopEnvironment(world), {}, QStringLiteral("handover"));
        // A failing check must not leave the server behind.
        const ServerReaper reaper{waitForServer(world)};
        QTRY_VERIFY_WITH_TIMEOUT(program.output().contains(DesktopTexts::noTray()), 10000);
        // The link names the file that the process runs at this moment. The pid is still the one
        // started from TARVIK_EXECUTABLE, so a different file name means that the process replaced
        // its own image. It must be read before endProgram(), as the link goes with the process.
        const QString running =
            QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(program.process->processId()));
        QCOMPARE(QFileInfo(running).fileName(), QStringLiteral("tarvikmac-desktop"));
        endProgram(program);
        QCOMPARE(program.process->exitCode(), 0);
    }
    // Without its desktop part beside it (or in libexec), the command says
    // so and runs headless.
    TestWorld world;
    world.setAutoStart(true);
    const QString alone = world.path() + QStringLiteral("/bin/tarvikmac");
    QVERIFY(QDir().mkpath(world.path() + QStringLiteral("/bin")));
    // copy() creates no directories, hence mkpath() first. It does carry the permissions over, so
    // the copy can be executed.
    QVERIFY(QFile::copy(QStringLiteral(TARVIK_EXECUTABLE), alone));
    Run program =
        startProgram(world, desktopEnvironment(world), {}, QStringLiteral("alone"), alone);
    const qint32 server = waitForServer(world);
    QVERIFY2(server > 0, qPrintable(program.output()));
    const ServerReaper reaper{server};
    // The path the message has to name: for a command in `bin`, the `libexec/tarvikmac` directory
    // next to that `bin`.
    const QString missing = world.path() + QStringLiteral("/libexec/tarvikmac/tarvikmac-desktop");
    QVERIFY2(program.output().startsWith(
                 StartTexts::desktopMissing(missing, QStringLiteral("No such file or directory")) +
                 u'\n'),
             qPrintable(program.output()));
    endProgram(program);
    QCOMPARE(program.process->exitCode(), 0);
    QVERIFY(waitForProcessGone(server, 1000));
}

// No GUI application is needed here, since the windows belong to the child processes.
QTEST_GUILESS_MAIN(DesktopProcessTest)
#include "tst_desktopprocess.moc"
