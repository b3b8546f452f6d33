/*
 * Drives a FixRunner, either the one a ServerManager hands out or one built with no manager, and
 * checks what its finished signal reports. A test passes an offer to run(), lets the event loop
 * turn until the signal comes, then reads argument 1 as the FixOutcome and argument 2 as the
 * DiagnosticStatus of the check run again. The spy lives as long as its test, so the second run is
 * read at index 1 and the third at index 2. Log lines and file modes are compared as well, to tie
 * the reported outcome to its effect.
 */
#include "diagnostics/FixTexts.h"
#include "server/FixRunner.h"
#include "server/ServerManager.h"
#include "support/TestSupport.h"

#include "ServerTestHelpers.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

// QSignalSpy stores signal arguments as QVariant, and value<T>() can read these types back only
// once they are declared as metatypes.
Q_DECLARE_METATYPE(FixOffer)
Q_DECLARE_METATYPE(FixOutcome)
Q_DECLARE_METATYPE(DiagnosticStatus)

namespace {

// The administrator's backend as a test sets it: answers with `answer`
// from the event loop, and counts its calls.
class StandInAdministrator : public AdministratorFixes {
public:
    explicit StandInAdministrator(FixOutcome answer, int* calls)
        : m_answer(std::move(answer))
        , m_calls(calls) {}
    bool handles(FixId id) const override { return id == FixId::enableRemoteLogin; }
    // The answer comes from a later turn of the event loop, as with a real prompt, so the runner
    // has to cope with run() returning before there is an outcome.
    void run(const FixOffer&, std::function<void(const FixOutcome&)> done) override {
        ++*m_calls;
        // Both values are captured by copy, so the callback does not touch this object when it
        // fires.
        QTimer::singleShot(0, [done, answer = m_answer] { done(answer); });
    }

private:
    FixOutcome m_answer;
    // Borrowed from the test, which hands the same counter to one backend after another.
    int* m_calls;
};

// The fourth member stays value-initialised; a test that needs foundMode sets it on the result.
FixOffer offerFor(FixId id, CheckId check, bool administrator = false) {
    return {id, check, administrator, {}, FixTexts::commandsFor(id)};
}

// The mask drops the file type bits: a folder's 040700 becomes 0700. A failed stat gives -1, which
// equals no real mode, so a missing file fails the comparison.
int modeOf(const QString& path) {
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

} // namespace

class TestFixRunner : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before the test slots, so the types are registered before the first spy
    // is built.
    void initTestCase() {
        qRegisterMetaType<FixOffer>();
        qRegisterMetaType<FixOutcome>();
        qRegisterMetaType<DiagnosticStatus>();
    }
    void fileFixRunsAwayAndRechecks();
    void serverStartThroughTheManager();
    void withoutAProgramNoServerStart();
    void administratorFixes();
    void oneAtATime();
};

void TestFixRunner::fileFixRunsAwayAndRechecks() {
    TestWorld world;
    world.setAutoStart(false);
    const QString ssh = world.home() + QStringLiteral("/.ssh");
    QVERIFY(QDir().mkpath(ssh));
    // The mode is set explicitly because what mkpath creates depends on the umask.
    QCOMPARE(::chmod(QFile::encodeName(ssh).constData(), 0777), 0);
    ServerManager manager(world.config());
    FixRunner* runner = manager.fixRunner();
    QSignalSpy finished(runner, &FixRunner::finished);

    FixOffer offer = offerFor(FixId::sshDirectoryMode, CheckId::sshDirectory);
    // The mode found earlier travels in the offer, and both the outcome's text and the log line
    // below name it as the old one.
    offer.foundMode = 0777;
    QVERIFY(runner->canRun(offer));
    runner->run(offer);
    // Nothing is decided while run() is on the stack.
    QCOMPARE(finished.count(), 0);
    QVERIFY(runner->isBusy());
    QVERIFY(finished.wait(5000));
    QVERIFY(!runner->isBusy());
    const FixOutcome outcome = finished.at(0).at(1).value<FixOutcome>();
    QCOMPARE(outcome, FixOutcome::done(FixTexts::sshFolderModeSet(0777)));
    QCOMPARE(finished.at(0).at(2).value<DiagnosticStatus>().kind, DiagnosticStatus::Kind::passed);
    QCOMPARE(modeOf(ssh), 0700);
    QCOMPARE(logLines(manager).filter(QStringLiteral("Fixed")),
             QStringList{QStringLiteral("[TarvikMac] Fixed: ~/.ssh set to mode 700 (was 777)")});

    // Again: nothing to change, nothing logged.
    runner->run(offer);
    QVERIFY(finished.wait(5000));
    // The offer still says 0777 while the folder is already 0700, so "unchanged" must come from
    // the folder itself and not from the offer.
    QCOMPARE(finished.at(1).at(1).value<FixOutcome>().changed, false);
    QCOMPARE(logLines(manager).filter(QStringLiteral("Fixed")).size(), 1);
}

void TestFixRunner::serverStartThroughTheManager() {
    TestWorld world;
    world.setAutoStart(false);
    ServerManager manager(world.config());
    QVERIFY(!manager.isRunning());
    FixRunner* runner = manager.fixRunner();
    QSignalSpy finished(runner, &FixRunner::finished);
    const FixOffer offer = offerFor(FixId::startServer, CheckId::server);
    QVERIFY(runner->canRun(offer));
    runner->run(offer);
    QTRY_VERIFY(manager.isRunning());
    // wait() sees only signals emitted after it is called, so the outcome has to arrive later than
    // the moment isRunning() is seen to be true.
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.at(0).at(1).value<FixOutcome>(), FixOutcome::done(FixTexts::serverStarted()));
    // The check again: the server is no longer what is wrong.
    QVERIFY(finished.at(0).at(2).value<DiagnosticStatus>().finding !=
            DiagnosticStatus::Finding::serverStopped);
    QVERIFY(logLines(manager).contains(
        QStringLiteral("[TarvikMac] Fixed: the Eternal Terminal server started")));
    manager.stopServer();
}

void TestFixRunner::withoutAProgramNoServerStart() {
    QTemporaryDir home;
    DiagnosticInputs inputs;
    inputs.homeDir = home.path();
    FixRunner runner(nullptr, inputs);
    QSignalSpy finished(&runner, &FixRunner::finished);
    const FixOffer start = offerFor(FixId::startServer, CheckId::server);
    QVERIFY(!runner.canRun(start));
    // Running an offer that canRun() declines still ends in finished, here with a refusal, so a
    // caller waiting for the signal is not left hanging.
    runner.run(start);
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.at(0).at(1).value<FixOutcome>(),
             FixOutcome::refused(FixTexts::noServerHere()));
    QCOMPARE(finished.at(0).at(2).value<DiagnosticStatus>().kind, DiagnosticStatus::Kind::pending);

    // The file fixes work on the home given.
    runner.run(offerFor(FixId::createSshDirectory, CheckId::sshDirectory));
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.at(1).at(1).value<FixOutcome>().kind, FixOutcome::Kind::done);
    QCOMPARE(modeOf(home.path() + QStringLiteral("/.ssh")), 0700);
}

void TestFixRunner::administratorFixes() {
    QTemporaryDir home;
    DiagnosticInputs inputs;
    inputs.homeDir = home.path();
    // Nothing listens on this port, which makes the SSH check fail in the same way whatever the
    // machine runs; the short timeout keeps the check well inside the 5000 ms waits.
    inputs.sshProbePort = quint16(freeTcpPort());
    inputs.sshProbeTimeoutMs = 200;
    FixRunner runner(nullptr, inputs);
    QSignalSpy finished(&runner, &FixRunner::finished);
    QSignalSpy logged(&runner, &FixRunner::logLine);
    const FixOffer offer = offerFor(FixId::enableRemoteLogin, CheckId::sshDaemon, true);

    // Nobody to ask: refused, with what to type.
    QVERIFY(!runner.canRun(offer));
    runner.run(offer);
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.at(0).at(1).value<FixOutcome>(),
             FixOutcome::refused(FixTexts::needsAdministrator(
                 {QStringLiteral("sudo apt install openssh-server"),
                  QStringLiteral("sudo systemctl enable --now ssh")})));

    // A backend whose password prompt the user closes.
    int calls = 0;
    runner.setAdministratorFixes(
        std::make_unique<StandInAdministrator>(FixOutcome::cancelled(), &calls));
    QVERIFY(runner.canRun(offer));
    runner.run(offer);
    QVERIFY(finished.wait(5000));
    // The refusal above came before this backend was set, so only the second run counts.
    QCOMPARE(calls, 1);
    QCOMPARE(finished.at(1).at(1).value<FixOutcome>(), FixOutcome::cancelled());
    // The spy covers both runs so far: neither a refusal nor a cancelled prompt is logged.
    QCOMPARE(logged.count(), 0);

    // One that says it did it: logged, and the check runs again (nothing
    // listens, so it still fails).
    runner.setAdministratorFixes(std::make_unique<StandInAdministrator>(
        FixOutcome::done(QStringLiteral("the SSH server turned on")), &calls));
    runner.run(offer);
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.at(2).at(2).value<DiagnosticStatus>().kind, DiagnosticStatus::Kind::failed);
    QCOMPARE(logged.count(), 1);
    // The signal carries the trailing newline, which the entries from logLines() do not have.
    QCOMPARE(logged.at(0).at(0).toString(),
             QStringLiteral("[TarvikMac] Fixed: the SSH server turned on\n"));
}

void TestFixRunner::oneAtATime() {
    QTemporaryDir home;
    DiagnosticInputs inputs;
    inputs.homeDir = home.path();
    FixRunner runner(nullptr, inputs);
    QSignalSpy finished(&runner, &FixRunner::finished);
    runner.run(offerFor(FixId::createSshDirectory, CheckId::sshDirectory));
    runner.run(offerFor(FixId::createAuthorizedKeys, CheckId::authorizedKeys));
    // Polling the count works whether the two signals come in one turn of the event loop or in
    // separate ones; a single wait() might return after the first.
    QTRY_COMPARE(finished.count(), 2);
    // The second is refused at once, the first done.
    QCOMPARE(finished.at(0).at(1).value<FixOutcome>(),
             FixOutcome::refused(FixTexts::anotherFixRuns()));
    QCOMPARE(finished.at(1).at(1).value<FixOutcome>().kind, FixOutcome::Kind::done);
    // The refused fix is dropped, not queued: its file is still missing after the first fix has
    // finished.
    QVERIFY(!QFile::exists(home.path() + QStringLiteral("/.ssh/authorized_keys")));
}

QTEST_GUILESS_MAIN(TestFixRunner)
#include "tst_fixrunner.moc"
