#include "core/PairingSession.h"
#include "diagnostics/FakeSshd.h"
#include "server/ServerManager.h"
#include "support/TestSupport.h"
#include "ui/onboarding/SetupPrompts.h"
#include "ui/onboarding/SystemCheckRun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <sys/stat.h>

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

} // namespace

class TestSystemCheckRun : public QObject {
    Q_OBJECT
private slots:
    void rowsTakeTheAddressOfTheMoment();
    void allFourPass();
    void remoteLoginOff();
    void sshFolderModes_data();
    void sshFolderModes();
    void takenPortFailsTheServerRow();
    void addressInUseCodeInTheLog();
    void serverThatSaysAddressInUseFailsWhileRunning();
    void serverStartedEarlierThatSaysAddressInUse();
    void serverThatDies();
    void realServerOnATakenPort();
    void noNetwork();
    void tryAgainShowsTheAddressThatPassed();
    void tryAgainAfterTheThirdRow();
    void leavingMidRunStartsNoServer();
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

void TestSystemCheckRun::takenPortFailsTheServerRow() {
    CheckWorld w;
    QTcpServer squatter;
    QVERIFY(squatter.listen(QHostAddress::AnyIPv4, quint16(w.manager->port())));
    QVERIFY(w.runToEnd());
    QCOMPARE(rowStates(w.run), (QStringList{u"passed"_s, u"passed"_s, u"failed"_s, u"pending"_s}));
    const QString port = QString::number(w.manager->port());
    QCOMPARE(w.run.failedMessage(), QStringLiteral("Port ") + port + QStringLiteral(" is in use"));
    QCOMPARE(w.run.failedPrompt(), portInUsePrompt(systemInfo(), w.manager->port()));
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
    QCOMPARE(w.run.failedPrompt(), portInUsePrompt(systemInfo(), w.manager->port()));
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

QTEST_GUILESS_MAIN(TestSystemCheckRun)
#include "tst_systemcheckrun.moc"
