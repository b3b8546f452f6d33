#include "core/PairingSession.h"
#include "diagnostics/FakeSshd.h"
#include "diagnostics/FixTexts.h"
#include "platform/UserName.h"
#include "server/ServerManager.h"
#include "server/SystemAdministratorFixes.h"
#include "support/StandInSystemServices.h"
#include "support/TestSupport.h"
#include "ui/onboarding/SetupPrompts.h"
#include "ui/onboarding/SetupTexts.h"
#include "ui/onboarding/SystemCheckRun.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

QStringList rowStates(const SystemCheckRun& run) {
    QStringList states;
    for (int i = 0; i < run.rowCount(); ++i)
        states << run.data(run.index(i), SystemCheckRun::StateRole).toString().toLower();
    return states;
}

bool isFinished(const SystemCheckRun& run) {
    return run.allPassed() || run.hasFailure();
}

// A world whose four checks pass: a listener on the SSH port, ~/.ssh with
// mode 700, the stand-in etserver ready to be started.
struct CheckWorld {
    CheckWorld() {
        QDir(world.home()).mkpath(QStringLiteral(".ssh"));
        ::chmod(qPrintable(sshDir()), 0700);
        AppConfig config = world.config();
        config.sshProbePort = sshd.port();
        manager = std::make_unique<ServerManager>(config);
        run.setManager(manager.get());
    }
    ~CheckWorld() {
        if (manager)
            manager->stopServer();
    }
    QString sshDir() const { return world.home() + QStringLiteral("/.ssh"); }
    bool runToEnd(int timeoutMs = 10'000) {
        run.start();
        return QTest::qWaitFor([this] { return isFinished(run); }, timeoutMs);
    }

    TestWorld world;
    FakeSshd sshd;
    std::unique_ptr<ServerManager> manager;
    SystemCheckRun run;
};

// What the card says of this process holding a port.
QString thisProcessAsHolder() {
    QFile comm(u"/proc/self/comm"_s);
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return SetupTexts::portHolderProcess(
        QString::fromUtf8(comm.readAll().trimmed()), QCoreApplication::applicationPid(),
        loginNameOf(::getuid()).value_or(QString::number(::getuid())), QString());
}

} // namespace

class TestSystemCheckRun : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { m_services.reset(); }
    void remoteLoginThroughPolkit_data();
    void remoteLoginThroughPolkit();
    void firewallWarningUnderTheNetworkRow();
    void rowsTakeTheAddressOfTheMoment();
    void allFourPass();
    void remoteLoginOff();
    void sshFolderModes_data();
    void sshFolderModes();
    void fixTheSshFolder_data();
    void fixTheSshFolder();
    void remoteLoginOffersNoFixWithoutAdministrator();
    void takenPortFailsTheServerRow();
    void addressInUseCodeInTheLog();
    void serverThatSaysAddressInUseFailsWhileRunning();
    void serverStartedEarlierThatSaysAddressInUse();
    void serverThatDies();
    void serverRowFix_data();
    void serverRowFix();
    void realServerOnATakenPort();
    void noNetwork();
    void tryAgainShowsTheAddressThatPassed();
    void tryAgainAfterTheThirdRow();
    void leavingMidRunStartsNoServer();

private:
    StandInSystemServices m_services;
};

void TestSystemCheckRun::rowsTakeTheAddressOfTheMoment() {
    CheckWorld w;
    w.run.start();
    QCOMPARE(w.run.rowCount(), 4);
    // Rows are keyed by the readiness checks the phone's report runs.
    QList<CheckId> ids;
    for (int i = 0; i < w.run.rowCount(); ++i)
        ids << w.run.data(w.run.index(i), SystemCheckRun::CheckIdRole).value<CheckId>();
    QCOMPARE(ids, (QList<CheckId>{CheckId::sshDaemon, CheckId::sshDirectory, CheckId::server,
                                  CheckId::network}));
    QCOMPARE(w.run.data(w.run.index(2), SystemCheckRun::SuccessMessageRole).toString(),
             QStringLiteral("Running on port ") + QString::number(w.manager->port()));
    QCOMPARE(w.run.data(w.run.index(3), SystemCheckRun::SuccessMessageRole).toString(),
             QStringLiteral("Connected at ") + w.manager->pairingSession()->localIP());
    // The first row spins at once; the others wait.
    QCOMPARE(rowStates(w.run),
             (QStringList{u"checking"_s, u"pending"_s, u"pending"_s, u"pending"_s}));
    w.run.stop();
}

void TestSystemCheckRun::allFourPass() {
    CheckWorld w;
    if (w.manager->pairingSession()->localIP() == u"127.0.0.1")
        QSKIP("This machine has no LAN address; the network row cannot pass here.");
    QElapsedTimer sinceFourthPassed;
    connect(&w.run, &QAbstractItemModel::dataChanged, this, [&](const QModelIndex& index) {
        if (index.row() == 3 &&
            w.run.data(index, SystemCheckRun::StateRole).value<SystemCheckRun::RowState>() ==
                SystemCheckRun::RowState::Passed)
            sinceFourthPassed.start();
    });
    qint64 celebrationAfterMs = -1;
    connect(&w.run, &SystemCheckRun::progressChanged, this, [&] {
        if (w.run.allPassed() && celebrationAfterMs < 0)
            celebrationAfterMs = sinceFourthPassed.elapsed();
    });
    QVERIFY(!w.manager->isRunning());
    QVERIFY(w.runToEnd());
    QVERIFY(w.run.allPassed());
    QVERIFY(!w.run.hasFailure());
    QCOMPARE(rowStates(w.run), (QStringList{u"passed"_s, u"passed"_s, u"passed"_s, u"passed"_s}));
    // 0.4 s to the (absent) next row, then 0.8 s before "Looking good!".
    QVERIFY2(celebrationAfterMs >= 1150 && celebrationAfterMs < 2000,
             qPrintable(QString::number(celebrationAfterMs)));
    // The server check started the server, and it stays up.
    QVERIFY(w.manager->isRunning());
    QVERIFY(waitForTcpPort(quint16(w.manager->port()), 5000));
}

void TestSystemCheckRun::remoteLoginOff() {
    TestWorld world;
    AppConfig config = world.config();
    config.sshProbePort = freeTcpPort(); // nothing listens there
    ServerManager manager(config);
    SystemCheckRun run;
    run.setManager(&manager);
    run.start();
    QVERIFY(QTest::qWaitFor([&] { return isFinished(run); }, 5000));
    QCOMPARE(rowStates(run), (QStringList{u"failed"_s, u"pending"_s, u"pending"_s, u"pending"_s}));
    QCOMPARE(run.failedMessage(), u"Remote Login is disabled");
    QCOMPARE(run.failedPrompt(), remoteLoginPrompt(systemInfo(), config.sshProbePort));
    QVERIFY(!manager.isRunning());
}

void TestSystemCheckRun::sshFolderModes_data() {
    QTest::addColumn<bool>("isFile");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("promptLine");
    QTest::newRow("755") << false << 0755 << u"~/.ssh has wrong permissions"_s
                         << u"Current permissions: 755"_s;
    QTest::newRow("711") << false << 0711 << u"~/.ssh has wrong permissions"_s
                         << u"Current permissions: 711"_s;
    QTest::newRow("a file") << true << 0600 << u"~/.ssh directory doesn't exist"_s
                            << u"The ~/.ssh directory is missing. Help me create it with the "_s
                               u"correct permissions (700)."_s;
}

void TestSystemCheckRun::sshFolderModes() {
    QFETCH(bool, isFile);
    QFETCH(int, mode);
    QFETCH(QString, message);
    QFETCH(QString, promptLine);
    CheckWorld w;
    if (isFile) {
        QVERIFY(QDir(w.sshDir()).removeRecursively());
        QVERIFY(writeFile(w.sshDir(), "not a folder\n"));
    }
    QCOMPARE(::chmod(qPrintable(w.sshDir()), mode_t(mode)), 0);
    QVERIFY(w.runToEnd());
    QCOMPARE(rowStates(w.run), (QStringList{u"passed"_s, u"failed"_s, u"pending"_s, u"pending"_s}));
    QCOMPARE(w.run.failedMessage(), message);
    QVERIFY2(w.run.failedPrompt().split(u'\n').contains(promptLine),
             qPrintable(w.run.failedPrompt()));
}

void TestSystemCheckRun::fixTheSshFolder_data() {
    QTest::addColumn<QString>("start"); // mode, "missing", "file" or "link"
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("problem"); // empty: fixed, and the run goes on
    const QString ssh = FixTexts::sshFolder();
    QTest::newRow("777") << u"777"_s << u"Set ~/.ssh to mode 700 (now 777)"_s << QString();
    QTest::newRow("755") << u"755"_s << u"Set ~/.ssh to mode 700 (now 755)"_s << QString();
    QTest::newRow("missing") << u"missing"_s << u"Create ~/.ssh with mode 700"_s << QString();
    QTest::newRow("a file: refused")
        << u"file"_s << u"Create ~/.ssh with mode 700"_s << FixTexts::notAFolder(ssh);
    QTest::newRow("a link to a 755 folder: refused")
        << u"link"_s << u"Set ~/.ssh to mode 700 (now 755)"_s << FixTexts::isSymbolicLink(ssh);
}

void TestSystemCheckRun::fixTheSshFolder() {
    QFETCH(QString, start);
    QFETCH(QString, description);
    QFETCH(QString, problem);
    CheckWorld w;
    const QString ssh = w.sshDir();
    const QString elsewhere = w.world.home() + u"/elsewhere"_s;
    if (start != u"777" && start != u"755")
        QVERIFY(QDir(ssh).removeRecursively());
    if (start == u"file")
        QVERIFY(writeFile(ssh, "not a folder\n"));
    if (start == u"link") {
        QVERIFY(QDir().mkpath(elsewhere));
        QCOMPARE(::chmod(qPrintable(elsewhere), 0755), 0);
        QVERIFY(QFile::link(elsewhere, ssh));
    }
    if (start == u"777" || start == u"755")
        QCOMPARE(::chmod(qPrintable(ssh), start.toUInt(nullptr, 8)), 0);
    QVERIFY(w.runToEnd());
    QCOMPARE(rowStates(w.run), (QStringList{u"passed"_s, u"failed"_s, u"pending"_s, u"pending"_s}));
    QVERIFY(w.run.canFix());
    QCOMPARE(w.run.fixDescription(), description);
    const QString message = w.run.failedMessage();

    QSignalSpy fixChanged(&w.run, &SystemCheckRun::fixChanged);
    w.run.fix();
    QVERIFY(w.run.isFixing());
    // A second press while it runs does nothing more.
    w.run.fix();
    if (!problem.isEmpty()) {
        QTRY_VERIFY(!w.run.isFixing());
        QCOMPARE(w.run.fixProblem(), problem);
        // The card stays with its message and its prompt; nothing else ran.
        QVERIFY(w.run.hasFailure());
        QCOMPARE(w.run.failedMessage(), message);
        QCOMPARE(rowStates(w.run),
                 (QStringList{u"passed"_s, u"failed"_s, u"pending"_s, u"pending"_s}));
        QVERIFY(!w.manager->logs().contains(u"Fixed:"_s));
        if (start == u"link") {
            struct stat info = {};
            QCOMPARE(::stat(qPrintable(elsewhere), &info), 0);
            QCOMPARE(info.st_mode & 07777, mode_t(0755));
        }
        // "Try Again" clears what the fix said.
        w.run.restartChecks();
        QCOMPARE(w.run.fixProblem(), QString());
        return;
    }
    // Fixed: the row runs again by itself, passes, and the run goes on.
    QTRY_VERIFY_WITH_TIMEOUT(w.run.allPassed(), 10'000);
    QCOMPARE(rowStates(w.run), (QStringList(4, u"passed"_s)));
    struct stat info = {};
    QCOMPARE(::lstat(qPrintable(ssh), &info), 0);
    QVERIFY(S_ISDIR(info.st_mode));
    QCOMPARE(info.st_mode & 07777, mode_t(0700));
    QVERIFY2(w.manager->logs().contains(u"[TarvikMac] Fixed: ~/.ssh "_s),
             qPrintable(w.manager->logs()));
    QVERIFY(!w.run.canFix());
}

void TestSystemCheckRun::remoteLoginOffersNoFixWithoutAdministrator() {
    TestWorld world;
    AppConfig config = world.config();
    config.sshProbePort = freeTcpPort(); // nothing listens there
    ServerManager manager(config);
    SystemCheckRun run;
    run.setManager(&manager);
    run.start();
    QTRY_VERIFY_WITH_TIMEOUT(run.hasFailure(), 10'000);
    // Nobody here can give the administrator's consent yet.
    QVERIFY(!run.canFix());
    run.fix();
    QVERIFY(!run.isFixing());
    manager.stopServer();
}

void TestSystemCheckRun::takenPortFailsTheServerRow() {
    CheckWorld w;
    QTcpServer squatter;
    QVERIFY(squatter.listen(QHostAddress::AnyIPv4, quint16(w.manager->port())));
    QVERIFY(w.runToEnd());
    QCOMPARE(rowStates(w.run), (QStringList{u"passed"_s, u"passed"_s, u"failed"_s, u"pending"_s}));
    const QString port = QString::number(w.manager->port());
    QCOMPARE(w.run.failedMessage(), QStringLiteral("Port ") + port + QStringLiteral(" is in use"));
    // This process holds it: named on the card and in the prompt.
    const QString holder = thisProcessAsHolder();
    QVERIFY(!holder.isEmpty());
    QCOMPARE(w.run.failedDetail(), SetupTexts::portHeldBy(w.manager->port(), holder));
    QCOMPARE(w.run.failedPrompt(), portInUsePrompt(systemInfo(), w.manager->port(), holder));
    QVERIFY(w.run.failedPrompt().contains(u"\n\nProcess using the port:\n"_s + holder));
    // Nothing to stop: it is not Eternal Terminal's service.
    QVERIFY(!w.run.fixDescription().contains(u"et.service"_s));
}

void TestSystemCheckRun::addressInUseCodeInTheLog() {
    ScopedEnv say("FAKE_ETSERVER_SAY", "listen failed: EADDRINUSE");
    ScopedEnv noListen("FAKE_ETSERVER_SKIP_LISTEN", "1");
    ScopedEnv quit("FAKE_ETSERVER_EXIT_AFTER_MS", "100");
    CheckWorld w;
    QVERIFY(w.runToEnd());
    QCOMPARE(w.run.failedMessage(), QStringLiteral("Port ") + QString::number(w.manager->port()) +
                                        QStringLiteral(" is in use"));
}

void TestSystemCheckRun::serverThatSaysAddressInUseFailsWhileRunning() {
    // The real server reports the taken port at once and dies seconds later.
    ScopedEnv say("FAKE_ETSERVER_SAY", "Error binding 2/1/6: 98 Address already in use");
    ScopedEnv noListen("FAKE_ETSERVER_SKIP_LISTEN", "1");
    CheckWorld w;
    QVERIFY(w.runToEnd());
    QVERIFY(w.manager->isRunning());
    QCOMPARE(rowStates(w.run), (QStringList{u"passed"_s, u"passed"_s, u"failed"_s, u"pending"_s}));
    QCOMPARE(w.run.failedMessage(), QStringLiteral("Port ") + QString::number(w.manager->port()) +
                                        QStringLiteral(" is in use"));
}

void TestSystemCheckRun::serverStartedEarlierThatSaysAddressInUse() {
    ScopedEnv say("FAKE_ETSERVER_SAY", "Error binding 2/1/6: 98 Address already in use");
    ScopedEnv noListen("FAKE_ETSERVER_SKIP_LISTEN", "1");
    CheckWorld w;
    // Started at launch, before the page: the check does not start it.
    w.manager->startServer();
    QVERIFY(QTest::qWaitFor([&] { return w.manager->logs().contains(u"Address already in use"_s); },
                            5000));
    QVERIFY(w.runToEnd());
    QVERIFY(w.manager->isRunning());
    QCOMPARE(w.run.failedMessage(),
             u"Port "_s + QString::number(w.manager->port()) + u" is in use"_s);
}

void TestSystemCheckRun::serverThatDies() {
    ScopedEnv noListen("FAKE_ETSERVER_SKIP_LISTEN", "1");
    ScopedEnv quit("FAKE_ETSERVER_EXIT_AFTER_MS", "100");
    ScopedEnv status("FAKE_ETSERVER_EXIT_STATUS", "3");
    CheckWorld w;
    QVERIFY(w.runToEnd());
    QCOMPARE(w.run.failedMessage(), u"Server couldn't start");
    QCOMPARE(w.run.failedPrompt(), serverCrashPrompt(systemInfo(), -1, w.manager->logs()));
    QVERIFY(w.run.failedPrompt().contains(QStringLiteral("etserver exited with code -1.")));
    QVERIFY(w.run.failedPrompt().contains(QStringLiteral("Last log output:")));
}

// "Fix" on the server row starts the server: offered for one that is
// there but would not stay up, never for one that is not installed (the
// card keeps its prompt to copy).
void TestSystemCheckRun::serverRowFix_data() {
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("canFix");
    QTest::newRow("not installed: no Fix") << false << SetupTexts::etserverNotInstalled() << false;
    QTest::newRow("installed, ended at once: Fix starts it")
        << true << SetupTexts::serverCouldNotStart() << true;
}

void TestSystemCheckRun::serverRowFix() {
    QFETCH(bool, installed);
    QFETCH(QString, message);
    QFETCH(bool, canFix);
    ScopedEnv noListen("FAKE_ETSERVER_SKIP_LISTEN", "1");
    ScopedEnv quit("FAKE_ETSERVER_EXIT_AFTER_MS", "100");
    CheckWorld w;
    if (!installed)
        QVERIFY(QFile::remove(w.world.etserver()));
    QVERIFY(w.runToEnd());
    QCOMPARE(rowStates(w.run), (QStringList{u"passed"_s, u"passed"_s, u"failed"_s, u"pending"_s}));
    QCOMPARE(w.run.failedMessage(), message);
    QVERIFY(!w.run.failedPrompt().isEmpty());
    QCOMPARE(w.run.canFix(), canFix);
    QCOMPARE(w.run.fixDescription(),
             canFix ? FixTexts::describe(fixOffer(FixId::startServer)) : QString());
    // Pressed anyway (a stale view): nothing starts.
    if (!canFix) {
        w.run.fix();
        QVERIFY(!w.run.isFixing());
    }
}

// The real etserver still runs when the row is judged: its bind error
// decides.
void TestSystemCheckRun::realServerOnATakenPort() {
    SKIP_WITHOUT_REAL_ETSERVER();
    CheckWorld w;
    QVERIFY(w.world.useRealEtserver());
    QTcpServer squatter;
    QVERIFY(squatter.listen(QHostAddress::AnyIPv4, quint16(w.manager->port())));
    QVERIFY(w.runToEnd());
    QCOMPARE(rowStates(w.run), (QStringList{u"passed"_s, u"passed"_s, u"failed"_s, u"pending"_s}));
    QCOMPARE(w.run.failedMessage(),
             u"Port "_s + QString::number(w.manager->port()) + u" is in use"_s);
    QCOMPARE(w.run.failedPrompt(),
             portInUsePrompt(systemInfo(), w.manager->port(), thisProcessAsHolder()));
    QVERIFY(w.manager->logs().contains(u"[etserver] "_s));
}

void TestSystemCheckRun::noNetwork() {
    CheckWorld w;
    // ctest runs this case once more inside a network namespace with
    // only loopback, where the manager's address is 127.0.0.1.
    if (w.manager->pairingSession()->localIP() != u"127.0.0.1")
        QSKIP("This machine has a LAN address; the namespace run covers this case.");
    QVERIFY(w.runToEnd());
    QCOMPARE(rowStates(w.run), (QStringList{u"passed"_s, u"passed"_s, u"passed"_s, u"failed"_s}));
    QCOMPARE(w.run.failedMessage(), u"No network connection");
    QCOMPARE(w.run.failedPrompt(), noNetworkPrompt(systemInfo()));
}

namespace {
bool runCommand(const QStringList& command) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(command.first(), command.mid(1));
    return process.waitForFinished(20'000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}
} // namespace

void TestSystemCheckRun::tryAgainShowsTheAddressThatPassed() {
    // Changes the links of the namespace it runs in: only in the one the
    // no-network run makes for it.
    if (qEnvironmentVariable("TARVIK_TEST_OWN_NAMESPACE") != u"1")
        QSKIP("runs in the no-network run's own network namespace");
    CheckWorld w;
    QCOMPARE(w.manager->pairingSession()->localIP(), u"127.0.0.1");
    QVERIFY(w.runToEnd());
    QCOMPARE(rowStates(w.run).value(3), u"failed");

    // The LAN comes up on a bridge, whose name no rule knows.
    for (const QString& command :
         {u"ip link add br0 type veth peer name br0-peer"_s, u"ip link set br0-peer up"_s,
          u"ip addr add 198.51.100.7/24 dev br0"_s, u"ip link set br0 up"_s,
          u"ip route add default via 198.51.100.1 dev br0"_s})
        QVERIFY2(runCommand(command.split(u' ')), qPrintable(command));
    w.run.restartChecks();
    QVERIFY(QTest::qWaitFor([&] { return isFinished(w.run); }, 10'000));
    QCOMPARE(rowStates(w.run), (QStringList{u"passed"_s, u"passed"_s, u"passed"_s, u"passed"_s}));
    QCOMPARE(w.run.data(w.run.index(3), SystemCheckRun::SuccessMessageRole).toString(),
             u"Connected at 198.51.100.7"_s);
    QVERIFY(runCommand({u"ip"_s, u"link"_s, u"del"_s, u"br0"_s}));
}

void TestSystemCheckRun::tryAgainAfterTheThirdRow() {
    auto noListen = std::make_unique<ScopedEnv>("FAKE_ETSERVER_SKIP_LISTEN", "1");
    auto quit = std::make_unique<ScopedEnv>("FAKE_ETSERVER_EXIT_AFTER_MS", "100");
    CheckWorld w;
    QVERIFY(w.runToEnd());
    QCOMPARE(rowStates(w.run), (QStringList{u"passed"_s, u"passed"_s, u"failed"_s, u"pending"_s}));
    noListen.reset();
    quit.reset();
    w.run.restartChecks();
    QVERIFY(!w.run.hasFailure());
    QCOMPARE(w.run.currentCheckIndex(), 0);
    QCOMPARE(rowStates(w.run),
             (QStringList{u"checking"_s, u"pending"_s, u"pending"_s, u"pending"_s}));
    QVERIFY(QTest::qWaitFor([&] { return isFinished(w.run); }, 10'000));
    QCOMPARE(rowStates(w.run).mid(0, 3), (QStringList{u"passed"_s, u"passed"_s, u"passed"_s}));
    QVERIFY(w.manager->isRunning());
}

void TestSystemCheckRun::leavingMidRunStartsNoServer() {
    CheckWorld w;
    w.run.start();
    // Row 3 is spinning: its pause is under way, the start not yet made.
    QVERIFY(QTest::qWaitFor([&] { return rowStates(w.run).value(2) == u"checking"; }, 5000));
    w.run.stop();
    QTest::qWait(2000);
    QVERIFY(!w.manager->isRunning());
    QVERIFY(!w.manager->logs().contains(QStringLiteral("Starting")));
    QCOMPARE(rowStates(w.run).value(2), u"checking");
    QVERIFY(!isFinished(w.run));
}

void TestSystemCheckRun::initTestCase() {
    QString why;
    if (!m_services.start(&why) && !why.startsWith(u"needs"))
        QFAIL(qPrintable(why));
}

void TestSystemCheckRun::remoteLoginThroughPolkit_data() {
    QTest::addColumn<int>("consent");
    QTest::newRow("the password given: the row passes, the run goes on")
        << int(StandInSystemServices::Consent::yes);
    QTest::newRow("the prompt dismissed: the card as it was")
        << int(StandInSystemServices::Consent::dismissed);
    QTest::newRow("the password refused: the card as it was")
        << int(StandInSystemServices::Consent::no);
}

void TestSystemCheckRun::remoteLoginThroughPolkit() {
    QFETCH(int, consent);
    if (!QDBusConnection::systemBus().isConnected())
        QSKIP("needs dbus-daemon (package dbus)");
    CheckWorld w;
    // Remote Login off: nothing on the probe's port until ssh.service runs.
    AppConfig config = w.world.config();
    config.sshProbePort = freeTcpPort();
    w.run.setManager(nullptr);
    w.manager->stopServer();
    w.manager = std::make_unique<ServerManager>(config);
    w.manager->fixRunner()->setAdministratorFixes(std::make_unique<SystemAdministratorFixes>(
        tarvikPorts(config.serverPort, config.pairingPort)));
    w.run.setManager(w.manager.get());
    QTcpServer sshd;
    m_services.installedUnits = {u"ssh.service"_s};
    m_services.consent = StandInSystemServices::Consent(consent);
    m_services.unitStarted = [&](const QString& unit) {
        if (unit == u"ssh.service")
            QVERIFY(sshd.listen(QHostAddress::LocalHost, config.sshProbePort));
    };

    QVERIFY(w.runToEnd());
    QCOMPARE(rowStates(w.run),
             (QStringList{u"failed"_s, u"pending"_s, u"pending"_s, u"pending"_s}));
    QVERIFY(w.run.canFix());
    QCOMPARE(w.run.fixDescription(), u"Install and turn on the SSH server (Remote Login)"_s);
    const QString message = w.run.failedMessage();
    const QString prompt = w.run.failedPrompt();
    QVERIFY(!prompt.isEmpty());

    w.run.fix();
    QVERIFY(w.run.isFixing());
    QTRY_VERIFY_WITH_TIMEOUT(!w.run.isFixing(), 10'000);
    if (StandInSystemServices::Consent(consent) != StandInSystemServices::Consent::yes) {
        // Back as it was: the line, the prompt to copy, "Fix" again, and
        // no word of a problem.
        QVERIFY(w.run.hasFailure());
        QCOMPARE(w.run.failedMessage(), message);
        QCOMPARE(w.run.failedPrompt(), prompt);
        QVERIFY(w.run.canFix());
        QCOMPARE(w.run.fixProblem(), QString());
        QCOMPARE(rowStates(w.run),
                 (QStringList{u"failed"_s, u"pending"_s, u"pending"_s, u"pending"_s}));
        QVERIFY(m_services.activeUnits.isEmpty());
        QVERIFY(!w.manager->logs().contains(u"Fixed:"_s));
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(w.run.allPassed(), 10'000);
    QCOMPARE(m_services.activeUnits, QSet<QString>{u"ssh.service"_s});
    QVERIFY2(w.manager->logs().contains(u"[TarvikMac] Fixed: ssh.service enabled and started"_s),
             qPrintable(w.manager->logs()));
}

void TestSystemCheckRun::firewallWarningUnderTheNetworkRow() {
    if (!QDBusConnection::systemBus().isConnected())
        QSKIP("needs dbus-daemon (package dbus)");
    CheckWorld w;
    w.manager->fixRunner()->setAdministratorFixes(std::make_unique<SystemAdministratorFixes>(
        tarvikPorts(w.manager->config().serverPort, w.manager->config().pairingPort)));
    m_services.setFirewalldRuns(true);
    m_services.setAvahiRuns(true);
    const QString serverPort = QString::number(w.manager->config().serverPort) + u"/tcp"_s;
    const QString pairingPort = QString::number(w.manager->config().pairingPort) + u"/tcp"_s;
    m_services.openPorts = {pairingPort};
    QVERIFY(w.runToEnd());
    QVERIFY(w.run.allPassed());
    const QStringList closed = {serverPort, u"5353/udp"_s};
    QTRY_COMPARE(w.run.networkWarning(), SetupTexts::firewalldKeepsClosed(u"public"_s, closed));
    QCOMPARE(w.run.networkCommands(), FixTexts::firewalldCommands(closed).join(u'\n'));
    QVERIFY(w.run.canFixNetwork());
    QCOMPARE(w.run.networkFixDescription(), u"Open TarvikMac's ports in the firewall"_s);

    // Dismissed: the warning stays as it was.
    m_services.consent = StandInSystemServices::Consent::dismissed;
    w.run.fixNetwork();
    QVERIFY(w.run.isFixingNetwork());
    QTRY_VERIFY(!w.run.isFixingNetwork());
    QCOMPARE(w.run.networkWarning(), SetupTexts::firewalldKeepsClosed(u"public"_s, closed));
    QCOMPARE(w.run.networkFixProblem(), QString());
    QVERIFY(m_services.permanentPorts.isEmpty());

    // Given: opened for good, reloaded, and the warning gone.
    m_services.consent = StandInSystemServices::Consent::yes;
    w.run.fixNetwork();
    QTRY_COMPARE(w.run.networkWarning(), QString());
    QCOMPARE(m_services.permanentPorts, QSet<QString>(closed.cbegin(), closed.cend()));
    QVERIFY(!w.run.canFixNetwork());
    QVERIFY(w.manager->logs().contains(u"[TarvikMac] Fixed: firewalld zone public opened for "_s));
    // The run itself was never held up by the warning.
    QVERIFY(w.run.allPassed());
}

QTEST_GUILESS_MAIN(TestSystemCheckRun)
#include "tst_systemcheckrun.moc"
