// Every way a start of etserver fails, as the three places that report it
// see it: the control socket's `start` reply, the setup page's server row
// and the phone's report. All three read the supervisor's failure value.
#include "app/control/ControlPayloads.h"
#include "app/control/ControlProtocol.h"
#include "app/control/ControlServer.h"
#include "app/control/ControlTexts.h"
#include "diagnostics/DiagnosticEngine.h"
#include "diagnostics/FakeSshd.h"
#include "server/ServerManager.h"
#include "server/ServerTexts.h"
#include "support/TestSupport.h"
#include "ui/onboarding/SetupPrompts.h"
#include "ui/onboarding/SystemCheckRun.h"

#include "platform/Processes.h"
#include "platform/SocketPath.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <unistd.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

enum class Setup {
    nothingAnywhere,
    missingPath,
    notRunnable,
    portTaken,
    exitsAtOnce,
    fifoOfAnotherUser,
    fifoOfAnotherServer,
};

// A request over a real control socket; the reply line.
QByteArray requestOverControl(const QString& socketPath, const QByteArray& request = "start\n") {
    QLocalSocket client;
    client.connectToServer(socketPath);
    if (!client.waitForConnected(3000))
        return "no connection";
    client.write(request);
    client.flush();
    QByteArray reply;
    (void)QTest::qWaitFor(
        [&] {
            reply += client.readAll();
            return reply.contains('\n');
        },
        10'000);
    return reply.trimmed();
}

} // namespace

class StartFailuresTest : public QObject {
    Q_OBJECT
private slots:
    void seenAlikeEverywhere_data();
    void seenAlikeEverywhere();
    void stopDuringAStartThatWaits();
};

void StartFailuresTest::seenAlikeEverywhere_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<StartFailure::Kind>("kind");
    QTest::addColumn<QString>("rowMessage");
    QTest::addColumn<bool>("stillRuns");
    QTest::newRow("no etserver anywhere") << Setup::nothingAnywhere << StartFailure::Kind::notFound
                                          << u"Eternal Terminal is not installed"_s << false;
    QTest::newRow("--etserver names nothing") << Setup::missingPath << StartFailure::Kind::notFound
                                              << u"Eternal Terminal is not installed"_s << false;
    QTest::newRow("not runnable") << Setup::notRunnable << StartFailure::Kind::couldNotLaunch
                                  << u"Server couldn't start"_s << false;
    // Runs on for seconds after saying so, as the real server does.
    QTest::newRow("port taken") << Setup::portTaken << StartFailure::Kind::portInUse
                                << u"Port %1 is in use"_s << true;
    QTest::newRow("exits at once") << Setup::exitsAtOnce << StartFailure::Kind::exitedEarly
                                   << u"Server couldn't start"_s << false;
    // etserver would abort over the first and steal the second's sessions.
    QTest::newRow("socket file of another user")
        << Setup::fifoOfAnotherUser << StartFailure::Kind::fifoOtherUser
        << u"Server couldn't start"_s << false;
    QTest::newRow("socket of another live server")
        << Setup::fifoOfAnotherServer << StartFailure::Kind::fifoInUse << u"Server couldn't start"_s
        << false;
}

void StartFailuresTest::seenAlikeEverywhere() {
    QFETCH(Setup, setup);
    QFETCH(StartFailure::Kind, kind);
    QFETCH(QString, rowMessage);
    QFETCH(bool, stillRuns);

    TestWorld world;
    FakeSshd sshd;
    // The rows before the server's pass.
    QVERIFY(QDir(world.home()).mkpath(u".ssh"_s));
    QVERIFY(QFile::setPermissions(world.home() + u"/.ssh"_s,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    AppConfig config = world.config();
    config.sshProbePort = sshd.port();
    std::unique_ptr<ScopedEnv> path;
    std::unique_ptr<ScopedEnv> say;
    std::unique_ptr<ScopedEnv> noListen;
    std::unique_ptr<ScopedEnv> quit;
    qint32 otherServer = 0;
    const auto endOtherServer = qScopeGuard([&] {
        if (otherServer > 0) {
            ::kill(otherServer, SIGKILL);
            waitForProcessGone(otherServer, 5000);
        }
    });
    switch (setup) {
    case Setup::nothingAnywhere:
        // Not beside us, not in the installed bundle, not on PATH.
        config.etserverOverride.clear();
        config.applicationDir = world.path() + u"/empty"_s;
        config.bundleDir = world.path() + u"/empty"_s;
        QVERIFY(QDir().mkpath(config.applicationDir));
        path = std::make_unique<ScopedEnv>("PATH", config.applicationDir.toUtf8());
        break;
    case Setup::missingPath:
        config.etserverOverride = world.path() + u"/no-such-etserver"_s;
        break;
    case Setup::notRunnable: {
        const QString broken = world.path() + u"/bin/broken-etserver"_s;
        QVERIFY(writeFile(broken, QByteArray("\x7f"
                                             "ELF garbage")));
        QFile::setPermissions(broken, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        config.etserverOverride = broken;
        break;
    }
    case Setup::portTaken:
        say = std::make_unique<ScopedEnv>("FAKE_ETSERVER_SAY",
                                          "Error binding 2/1/6: 98 Address already in use");
        noListen = std::make_unique<ScopedEnv>("FAKE_ETSERVER_SKIP_LISTEN", "1");
        break;
    case Setup::exitsAtOnce:
        noListen = std::make_unique<ScopedEnv>("FAKE_ETSERVER_SKIP_LISTEN", "1");
        quit = std::make_unique<ScopedEnv>("FAKE_ETSERVER_EXIT_AFTER_MS", "100");
        break;
    case Setup::fifoOfAnotherUser:
        if (::geteuid() != 0)
            QSKIP("needs root: the file of another user is made with chown");
        QVERIFY(writeFile(config.fifoPath, "left behind"));
        QCOMPARE(::chown(QFile::encodeName(config.fifoPath).constData(), 65534, 65534), 0);
        break;
    case Setup::fifoOfAnotherServer:
        // Another TarvikMac's: not of this support folder, so no stray of ours.
        otherServer = world.startStrayServerWith({u"--serverfifo"_s, config.fifoPath});
        QVERIFY(otherServer > 0);
        QTRY_VERIFY(inspectSocketPath(config.fifoPath).listener.has_value());
        break;
    }
    ServerManager manager(config);
    QVERIFY(!manager.isRunning());
    ControlServer control;
    const QString socketPath = world.path() + u"/control.sock"_s;
    QVERIFY(!control.listen(socketPath));
    control.setServerManager(&manager);

    // 1. The `start` reply.
    const QByteArray reply = requestOverControl(socketPath);
    QCOMPARE(manager.lastStartFailure().kind, kind);
    const QString hint = describeStartFailure(manager.lastStartFailure());
    QVERIFY(!hint.isEmpty());
    QCOMPARE(QString::fromUtf8(reply), u"error "_s + ControlTexts::replyStartFailed(hint));
    QCOMPARE(manager.isRunning(), stillRuns);
    if (kind == StartFailure::Kind::notFound) {
        // Where TarvikMac looked, or the path it was given.
        QCOMPARE(hint, setup == Setup::missingPath
                           ? ServerTexts::etserverNotAt(config.etserverOverride)
                           : ServerTexts::etserverNotInstalled());
    }

    // 2. The phone's report: no pass for a server that serves nobody.
    DiagnosticEngine engine(manager.diagnosticInputs());
    QSignalSpy finished(&engine, &DiagnosticEngine::finished);
    engine.runAllChecks();
    QVERIFY(finished.wait(5000));
    const StatusResponse report = engine.buildStatusResponse(config.pairingPort);
    const DiagnosticInfo server = report.diagnostics[3];
    QCOMPARE(server.id, u"etserver");
    QVERIFY(!server.passed);
    QVERIFY(!report.ready);
    QCOMPARE(server.message,
             std::optional<QString>(stillRuns ? hint : u"Tarvik server is not running"_s));
    QVERIFY(server.canFix);

    // 3. The setup page's row, which starts a stopped server itself.
    SystemCheckRun run;
    run.setManager(&manager);
    run.start();
    QVERIFY(QTest::qWaitFor([&] { return run.hasFailure() || run.allPassed(); }, 15'000));
    QVERIFY(run.hasFailure());
    QCOMPARE(run.currentCheckIndex(), 2);
    QCOMPARE(run.failedMessage(), rowMessage.arg(manager.port()));
    QCOMPARE(manager.lastStartFailure().kind, kind);
    switch (kind) {
    case StartFailure::Kind::notFound:
        // Not "the server crashed": what is missing and how to get it.
        QCOMPARE(run.failedDetail(), hint);
        QVERIFY(!run.failedPrompt().contains(u"crashed"_s));
        break;
    case StartFailure::Kind::portInUse:
        QCOMPARE(run.failedPrompt(), portInUsePrompt(systemInfo(), manager.port()));
        break;
    case StartFailure::Kind::fifoOtherUser:
    case StartFailure::Kind::fifoInUse:
        // The file, and its owner or server, with the fix.
        QCOMPARE(run.failedDetail(), hint);
        QVERIFY(hint.contains(config.fifoPath));
        QVERIFY(hint.contains(kind == StartFailure::Kind::fifoInUse ? QString::number(otherServer)
                                                                    : u"nobody"_s));
        // The other server still has its socket.
        QCOMPARE(otherServer > 0, inspectSocketPath(config.fifoPath).listener.has_value());
        break;
    case StartFailure::Kind::couldNotLaunch:
    case StartFailure::Kind::exitedEarly:
    case StartFailure::Kind::none:
        QCOMPARE(run.failedDetail(), describeStartFailure(manager.lastStartFailure()));
        QVERIFY(run.failedPrompt().contains(u"etserver exited with code -1."_s));
        break;
    }
    manager.stopServer();
}

// `stop` while the start waits for a stray server to go: the start is
// called off, and said changed; nothing is launched afterwards.
void StartFailuresTest::stopDuringAStartThatWaits() {
    TestWorld world;
    const qint32 stray =
        world.startStrayServer({u"FAKE_ETSERVER_NO_PIDFILE=1"_s, u"FAKE_ETSERVER_IGNORE_TERM=1"_s});
    const auto endStray = qScopeGuard([stray] {
        if (stray > 0 && Processes::exists(stray)) {
            ::kill(stray, SIGKILL);
            waitForProcessGone(stray, 5000);
        }
    });
    QVERIFY(stray > 0);
    const ConsoleCapture console;
    ServerManager manager(world.config());
    ControlServer control;
    const QString socketPath = world.path() + u"/control.sock"_s;
    QVERIFY(!control.listen(socketPath));
    control.setServerManager(&manager);
    manager.startServer();
    QVERIFY(manager.isCleaningUp() && manager.isStarting());

    const std::optional<ControlMessage> reply =
        parseControlMessage(requestOverControl(socketPath, "stop\n"));
    QVERIFY(reply && reply->kind == ControlMessage::Kind::ok);
    const std::optional<ServerInfo> info = decodeServerInfo(reply->payload);
    QVERIFY(info);
    QVERIFY(!info->running);
    QVERIFY(info->changed);
    QVERIFY(!manager.isStarting());
    QVERIFY(QTest::qWaitFor([&] { return !manager.isCleaningUp(); }, 5000));
    QTest::qWait(300);
    QVERIFY(!manager.isRunning());
    QVERIFY(!manager.logs().contains(u"[TarvikMac] Starting server on port"_s));
}

QTEST_GUILESS_MAIN(StartFailuresTest)
#include "tst_startfailures.moc"
