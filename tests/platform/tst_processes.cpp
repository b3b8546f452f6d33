// The one SIGTERM, wait, SIGKILL step, on children this test starts.
#include "platform/ProcessEnding.h"
#include "platform/Processes.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// A shell that ignores SIGTERM when asked to, and reports that it is ready.
std::unique_ptr<QProcess> startChild(bool ignoresTerm) {
    auto child = std::make_unique<QProcess>();
    // exec makes sleep take over the shell's pid, so signals sent to that pid reach sleep itself.
    // A signal that is ignored stays ignored across exec, which is why the trap still holds for
    // sleep.
    const QString script = QStringLiteral("%1 echo ready; exec sleep 30")
                               .arg(ignoresTerm ? QStringLiteral("trap '' TERM;") : QString());
    child->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    // "ready" is printed after the trap is set, so once it has been read a SIGTERM can no longer
    // come too early. The result is null if either wait fails.
    if (!child->waitForStarted() || !child->waitForReadyRead(5000))
        return nullptr;
    return child;
}

// The usual number of nobody on Linux, used as both user and group.
constexpr uid_t kNobody = 65534;
// With 14 characters it fits in the 15 the kernel keeps in comm, so the whole name can be
// compared.
const QByteArray kWalkName = QByteArrayLiteral("tarvikwalktest");

// Starts `program` (a copy of sleep) and waits until it runs under its name.
pid_t startNamed(const QString& program) {
    // Encoded before fork(), so that the child has nothing to do but execl() or _exit(). _exit()
    // also keeps it from running the cleanup that belongs to the parent.
    const QByteArray path = QFile::encodeName(program);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(path.constData(), kWalkName.constData(), "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Until exec the child still bears the name of this test. The loop waits at most 500 times 10
    // ms, about 5 s, and the pid is returned in either case; the callers then check that it is
    // found.
    for (int i = 0; i < 500; ++i) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == kWalkName)
            break;
        ::usleep(10'000);
    }
    return pid;
}

// The wait removes the zombie that would otherwise keep the pid in /proc. It works only for a
// child of the calling process, so each process ends those it forked itself.
void endChild(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}
} // namespace

class TestProcesses : public QObject {
    Q_OBJECT
private slots:
    // The walk finds this user's processes of a name and no one else's,
    // both as root and as an ordinary user (the two check in other orders).
    void walkFindsOwnProcessesOnly() {
        if (::getuid() != 0)
            QSKIP("needs root to run a part as another user");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A temporary directory is open to its owner alone; nobody has to enter it to run the copy
        // of sleep.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ExeOwner | QFile::ReadOther |
                                                      QFile::ExeOther));
        const QString program = dir.filePath(QString::fromLatin1(kWalkName));
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), program));

        const pid_t rootOwned = startNamed(program);
        const QList<qint32> asRoot = Processes::ownProcessesNamed(kWalkName);
        // The second name differs from the real one in its last letter only, so a match on part of
        // the name would show.
        QVERIFY2(asRoot.contains(rootOwned), "root's own process not found");
        QVERIFY(
            !Processes::ownProcessesNamed(QByteArrayLiteral("tarvikwalktesu")).contains(rootOwned));

        // As nobody: its own process is found, root's is not.
        const pid_t user = ::fork();
        if (user == 0) {
            // The group has to change first: once root's uid is given up, setgid() would be
            // refused.
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(10);
            const pid_t own = startNamed(program);
            const QList<qint32> found = Processes::ownProcessesNamed(kWalkName);
            // A QVERIFY in the forked child would return into a second copy of the test run, so
            // the verdict travels as exit code: 10 for a failed change of user, 11 if its own
            // process is not found, 12 if root's is, 0 if all is well.
            const int result = !found.contains(own) ? 11 : found.contains(rootOwned) ? 12 : 0;
            endChild(own);
            ::_exit(result);
        }
        // WIFEXITED() is false for -1, so a failed waitpid() cannot pass for a good result.
        int status = -1;
        ::waitpid(user, &status, 0);

        // As root: a stand-in server another user runs is not ours, though
        // root could signal it.
        const pid_t others = ::fork();
        if (others == 0) {
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(10);
            // Executed here and not through startNamed(), so that the process to look for is
            // itself a child of this test and endChild() can wait for it.
            const QByteArray path = QFile::encodeName(program);
            ::execl(path.constData(), kWalkName.constData(), "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Before exec the command line is still that of this test. One that cannot be read becomes
        // an empty name, and the check is tried again.
        QTRY_COMPARE(Processes::commandLine(others).value_or(QList<QByteArray>()).value(0),
                     kWalkName);
        // Results are only stored until both children have ended, as a failing check would leave
        // the test with them still running.
        const QList<qint32> seenByRoot = Processes::ownProcessesNamed(kWalkName);
        const bool othersCounted = seenByRoot.contains(others);
        const bool othersOwned = Processes::isOwnProcessNamed(others, kWalkName);
        endChild(others);
        endChild(rootOwned);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QVERIFY(seenByRoot.contains(rootOwned));
        QVERIFY2(!othersCounted, "another user's process counted as ours");
        QVERIFY(!othersOwned);
    }

    void terminate_data() {
        QTest::addColumn<bool>("ignoresTerm");
        QTest::addColumn<bool>("ownWait");
        QTest::newRow("ends on SIGTERM, polled") << false << false;
        QTest::newRow("ends on SIGTERM, parent's wait") << false << true;
        QTest::newRow("ignores SIGTERM, polled") << true << false;
        QTest::newRow("ignores SIGTERM, parent's wait") << true << true;
    }

    void terminate() {
        QFETCH(bool, ignoresTerm);
        QFETCH(bool, ownWait);
        const auto child = startChild(ignoresTerm);
        QVERIFY(child);
        const qint32 pid = qint32(child->processId());
        int warned = 0;
        // 300 is the grace in milliseconds that the clock is checked against below. The callback
        // counts the warnings that SIGKILL is near.
        Processes::Termination how{300, 100, [&warned] { ++warned; }, {}};
        // With this set, the parent's own wait reports the end; without it, terminate() has only
        // the pid to go by.
        if (ownWait)
            how.waitForExit = [&child](int ms) { return child->waitForFinished(ms); };
        QElapsedTimer clock;
        clock.start();
        // The result is true when SIGKILL was needed, which is the case exactly for the child that
        // ignores SIGTERM.
        QCOMPARE(Processes::terminate(pid, how), ignoresTerm);
        QCOMPARE(warned, ignoresTerm ? 1 : 0);
        QVERIFY(!Processes::exists(pid));
        // SIGTERM is given its grace and no more; a quick end is not held up.
        if (ignoresTerm)
            QVERIFY(clock.elapsed() >= 300);
        else
            QVERIFY(clock.elapsed() < 300);
        // Lets QProcess take note of the end, so that it is not destroyed while it believes the
        // child is running.
        child->waitForFinished(1000);
    }

    void endingOnTheEventLoop_data() {
        QTest::addColumn<bool>("ignoresTerm");
        QTest::addColumn<bool>("alreadyGone");
        QTest::newRow("ends on SIGTERM") << false << false;
        QTest::newRow("ignores SIGTERM") << true << false;
        QTest::newRow("gone before the start") << false << true;
    }

    // The same step as states with timers: start() returns at once, the
    // event loop turns throughout, finished() comes once.
    void endingOnTheEventLoop() {
        QFETCH(bool, ignoresTerm);
        QFETCH(bool, alreadyGone);
        const auto child = startChild(ignoresTerm);
        QVERIFY(child);
        const qint32 pid = qint32(child->processId());
        if (alreadyGone) {
            // Killed and waited for, so the pid no longer has a process when ProcessEnding gets
            // it.
            child->kill();
            QVERIFY(child->waitForFinished(5000));
        }
        ProcessEnding ending(pid, {300, 100});
        QSignalSpy killing(&ending, &ProcessEnding::killing);
        QSignalSpy finished(&ending, &ProcessEnding::finished);
        // Counts turns of the event loop. With a tick every 10 ms a grace of 300 ms has room for
        // about 30, so asking for 20 allows for a slow machine, while a blocking wait would let
        // none through.
        int turns = 0;
        QTimer ticks;
        QObject::connect(&ticks, &QTimer::timeout, [&turns] { ++turns; });
        ticks.start(10);
        QElapsedTimer clock;
        clock.start();
        ending.start();
        QVERIFY(clock.elapsed() < 50);
        // wait() sees only signals that come after it is called, so finished() must not be emitted
        // from within start(), not even for a process already gone.
        QVERIFY(finished.wait(5000));
        QTest::qWait(50); // a second finished() would come by now
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toBool(), ignoresTerm);
        QCOMPARE(killing.count(), ignoresTerm ? 1 : 0);
        QVERIFY(!Processes::exists(pid));
        if (ignoresTerm) {
            QVERIFY(clock.elapsed() >= 300);
            QVERIFY2(turns >= 20, qPrintable(QString::number(turns))); // never held up
        } else {
            // The 50 ms of qWait() are included, which leaves less than 250 ms for the ending
            // itself.
            QVERIFY(clock.elapsed() < 300);
        }
        child->waitForFinished(1000);
    }

    void goneProcessNeedsNoKill() {
        const auto child = startChild(false);
        QVERIFY(child);
        const qint32 pid = qint32(child->processId());
        // After the wait the pid stands for no process. terminate() must then return false, as no
        // SIGKILL was needed, and must not warn.
        child->kill();
        QVERIFY(child->waitForFinished(5000));
        int warned = 0;
        QVERIFY(!Processes::terminate(pid, {300, 100, [&warned] { ++warned; }, {}}));
        QCOMPARE(warned, 0);
    }
};

QTEST_GUILESS_MAIN(TestProcesses)
#include "tst_processes.moc"
