/*
 * Drives DiagnosticEngine through whole runs and single checks against a temporary home, a fake or
 * stalled SSH port, and a real ServerManager. A typical test builds the inputs from a config or a
 * manager, starts the run, waits in the event loop for finished() and then compares the statuses
 * or the report made from them. The network results depend on the machine, so they are compared
 * with what the selection rules make of a separate reading of its interfaces and routes. Other
 * tests pin the check table, the rule for readiness and what remains after an engine is deleted in
 * mid-probe.
 */
#include "diagnostics/DiagnosticEngine.h"
#include "diagnostics/DiagnosticTexts.h"
#include "diagnostics/LocalChecks.h"
#include "diagnostics/NetworkIdentity.h"
#include "platform/UserName.h"
#include "server/ServerManager.h"
#include "support/TestSupport.h"

#include "FakeSshd.h"
#include "StalledListener.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using Kind = DiagnosticStatus::Kind;

// A home whose ~/.ssh passes both file checks.
bool prepareGoodHome(const QString& home) {
    // The steps run in order through &&: the folder must exist before the key file can be created,
    // and the file before its mode can be set. Setting 0700 and 0600 explicitly keeps the umask
    // from deciding the modes. The key file stays empty, which is enough for auth_keys to pass.
    const QString ssh = home + u"/.ssh"_s;
    QFile keys(ssh + u"/authorized_keys"_s);
    return QDir().mkpath(ssh) && ::chmod(QFile::encodeName(ssh).constData(), 0700) == 0 &&
           keys.open(QIODevice::WriteOnly) &&
           ::chmod(QFile::encodeName(keys.fileName()).constData(), 0600) == 0;
}

// Sockets this process holds open, counted by the kernel.
int openSockets() {
    int count = 0;
    const QDir fds(u"/proc/self/fd"_s);
    // Entries for sockets are links to names such as socket:[123] that do not exist as files. QDir
    // lists such broken links only when QDir::System is asked for.
    for (const QString& name : fds.entryList(QDir::NoDotAndDotDot | QDir::System)) {
        char target[64] = {};
        const QByteArray path = QFile::encodeName(fds.filePath(name));
        if (::readlink(path.constData(), target, sizeof target - 1) > 0 &&
            QByteArrayView(target).startsWith("socket:"))
            ++count;
    }
    return count;
}

DiagnosticStatus statusOf(const DiagnosticEngine& engine, const QString& id) {
    for (const DiagnosticCheck& check : engine.checks()) {
        if (check.id == id)
            return check.status;
    }
    return {};
}

bool runAndWait(DiagnosticEngine& engine) {
    // The spy exists before the run starts. wait() looks for signals that arrive while it waits,
    // so this relies on finished() not being emitted from inside runAllChecks();
    // runReportsThroughTheEventLoop() holds the engine to that.
    QSignalSpy finished(&engine, &DiagnosticEngine::finished);
    engine.runAllChecks();
    return finished.wait(5000) && finished.count() == 1;
}

DiagnosticCheck checkWith(const QString& id, bool isCritical, Kind kind) {
    return {id, id, {}, {kind, kind == Kind::passed ? QString() : u"why"_s, {}}, false, isCritical};
}

} // namespace

class TestDiagnosticEngine : public QObject {
    Q_OBJECT

private slots:
    void initialTable() {
        struct Row {
            const char16_t* id;
            const char16_t* name;
            const char16_t* description;
            bool canAutoFix;
            bool isCritical;
        };
        // The order matters to other tests: allCriticalPassed_data() changes the entries at 3 and
        // 5, and serverStoppedIsNotReady() reads the report at 0 and 3.
        const Row rows[] = {
            {u"ssh_daemon", u"Remote Login", u"SSH daemon is running and accepting connections",
             false, true},
            {u"ssh_dir", u"SSH Directory", u"~/.ssh directory exists with correct permissions",
             true, true},
            {u"auth_keys", u"Authorized Keys", u"SSH authorized_keys file is configured", true,
             true},
            {u"etserver", u"Tarvik Server", u"Eternal Terminal server is running", true, true},
            {u"network", u"Network", u"Your Mac is accessible on the network", false, true},
            {u"tailscale", u"Tailscale", u"Connect from anywhere with Tailscale", false, false},
        };
        const DiagnosticEngine engine(diagnosticInputsFor(TestWorld().config()));
        QCOMPARE(engine.checks().size(), qsizetype(std::size(rows)));
        QVERIFY(!engine.isRunning());
        for (qsizetype i = 0; i < engine.checks().size(); ++i) {
            const DiagnosticCheck& check = engine.checks().at(i);
            QCOMPARE(check.id, QString::fromUtf16(rows[i].id));
            QCOMPARE(check.name, QString::fromUtf16(rows[i].name));
            QCOMPARE(check.description, QString::fromUtf16(rows[i].description));
            QCOMPARE(check.canAutoFix, rows[i].canAutoFix);
            QCOMPARE(check.isCritical, rows[i].isCritical);
            QVERIFY(check.status == DiagnosticStatus::pending());
        }
    }

    // Equal checks may differ in name and canAutoFix, so comparing whole checks would miss a
    // change there; initialTable() compares the fields one by one.
    void checkEqualityIsIdAndStatus() {
        DiagnosticCheck a = initialChecks().first();
        DiagnosticCheck b = a;
        b.name = u"other"_s;
        b.canAutoFix = !a.canAutoFix;
        QVERIFY(a == b);
        b.status = DiagnosticStatus::checking();
        QVERIFY(!(a == b));
    }

    void allCriticalPassed_data() {
        QTest::addColumn<QList<DiagnosticCheck>>("checks");
        QTest::addColumn<bool>("expected");

        // Starts from all six passed, then overrides tailscale at index 5 and etserver at index 3.
        // The message stays "why" even for Kind::passed, so a passed check with a message must
        // still count.
        const auto table = [](Kind tailscale, Kind server) {
            QList<DiagnosticCheck> checks = initialChecks();
            for (DiagnosticCheck& check : checks)
                check.status = DiagnosticStatus::passed();
            checks[5].status = {tailscale, u"why"_s, {}};
            checks[3].status = {server, u"why"_s, {}};
            return checks;
        };
        QTest::newRow("only tailscale failing") << table(Kind::failed, Kind::passed) << true;
        QTest::newRow("server stopped") << table(Kind::failed, Kind::fixable) << false;
        QTest::newRow("all passed") << table(Kind::passed, Kind::passed) << true;
        QTest::newRow("a critical check still checking")
            << table(Kind::passed, Kind::checking) << false;
        QTest::newRow("fresh table") << initialChecks() << false;
        // With no critical check in the list there is nothing to fail, so an empty list counts as
        // passed.
        QTest::newRow("no checks") << QList<DiagnosticCheck>() << true;
        QTest::newRow("no critical checks")
            << QList<DiagnosticCheck>{checkWith(u"x"_s, false, Kind::failed)} << true;
    }

    void allCriticalPassed() {
        QFETCH(QList<DiagnosticCheck>, checks);
        QFETCH(bool, expected);
        // The leading :: is needed: inside the class the plain name means this test slot, which
        // takes no arguments.
        QCOMPARE(::allCriticalPassed(checks), expected);
    }

    void runReportsThroughTheEventLoop() {
        TestWorld world;
        DiagnosticEngine engine(diagnosticInputsFor(world.config()));
        QSignalSpy finished(&engine, &DiagnosticEngine::finished);
        QSignalSpy running(&engine, &DiagnosticEngine::isRunningChanged);
        QSignalSpy changes(&engine, &DiagnosticEngine::checksChanged);

        // runAllChecks() returns before finished() is emitted but has already marked the six
        // checks as checking, with one checksChanged each. Six results later bring the count to
        // 12. isRunningChanged fires twice, for the start and the end.
        engine.runAllChecks();
        QCOMPARE(finished.count(), 0);
        QVERIFY(engine.isRunning());
        QCOMPARE(changes.count(), 6);
        for (const DiagnosticCheck& check : engine.checks())
            QVERIFY(check.status == DiagnosticStatus::checking());

        // A second call during the run changes nothing.
        engine.runAllChecks();
        QCOMPARE(changes.count(), 6);

        QVERIFY(finished.wait(5000));
        // wait() returns once finished() has arrived; the extra time lets a wrong second one come
        // in and be counted.
        QTest::qWait(100);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!engine.isRunning());
        QCOMPARE(running.count(), 2);
        QCOMPARE(changes.count(), 12);
        for (const DiagnosticCheck& check : engine.checks()) {
            QVERIFY(check.status.kind != Kind::pending);
            QVERIFY(check.status.kind != Kind::checking);
        }
    }

    // Each check of a run reports once; one asked for alone reports alone.
    void eachCheckReportsOnce() {
        TestWorld world;
        DiagnosticEngine engine(diagnosticInputsFor(world.config()));
        QSignalSpy reports(&engine, &DiagnosticEngine::checkFinished);
        QVERIFY(runAndWait(engine));
        QTest::qWait(50);
        QCOMPARE(reports.count(), 6);
        QSet<CheckId> reported;
        for (const QList<QVariant>& report : reports)
            reported.insert(report.at(0).value<CheckId>());
        // Six reports could still be one check twice and another missing; the set of ids rules
        // that out.
        QCOMPARE(reported.size(), 6);

        reports.clear();
        QSignalSpy finished(&engine, &DiagnosticEngine::finished);
        engine.runCheck(CheckId::sshDaemon);
        QTRY_COMPARE(reports.count(), 1);
        QTest::qWait(100);
        QCOMPARE(reports.count(), 1);
        QCOMPARE(reports.at(0).at(0).value<CheckId>(), CheckId::sshDaemon);
        // A single check is not a run, so finished() stays silent.
        QCOMPARE(finished.count(), 0);
    }

    void serverStoppedIsNotReady() {
        TestWorld world; // autostart off
        QVERIFY(prepareGoodHome(world.home()));
        FakeSshd sshd;
        AppConfig config = world.config();
        config.sshProbePort = sshd.port();
        ServerManager manager(config);
        QVERIFY(!manager.isRunning());

        DiagnosticEngine engine(manager.diagnosticInputs());
        QVERIFY(runAndWait(engine));
        QCOMPARE(statusOf(engine, u"ssh_daemon"_s), DiagnosticStatus::passed());
        QCOMPARE(statusOf(engine, u"ssh_dir"_s), DiagnosticStatus::passed());
        QCOMPARE(statusOf(engine, u"auth_keys"_s), DiagnosticStatus::passed());
        QCOMPARE(statusOf(engine, u"etserver"_s),
                 DiagnosticStatus::fixable(u"Tarvik server is not running"_s));
        // What the rules make of the system's own interface list, not of
        // the engine's walk.
        const QList<InterfaceAddress> walked = ipv4InterfacesViaGetifaddrs();
        const QList<DefaultRoute> routes = defaultRoutesViaIp();
        QCOMPARE(statusOf(engine, u"network"_s),
                 networkStatusFor(selectLocalAddress(walked, routes)));
        QCOMPARE(statusOf(engine, u"tailscale"_s), checkTailscale(selectTailscaleAddress(walked)));
        QVERIFY(!engine.allCriticalPassed());

        const StatusResponse report = engine.buildStatusResponse(8080);
        QVERIFY(!report.ready);
        QStringList ids;
        for (const DiagnosticInfo& info : report.diagnostics)
            ids.append(info.id);
        QCOMPARE(ids, (QStringList{u"ssh_daemon"_s, u"ssh_dir"_s, u"auth_keys"_s, u"etserver"_s,
                                   u"network"_s, u"tailscale"_s}));
        const DiagnosticInfo server = report.diagnostics.at(3);
        QVERIFY(!server.passed);
        QCOMPARE(server.message, std::optional<QString>(u"Tarvik server is not running"_s));
        QVERIFY(server.canFix);
        const DiagnosticInfo probe = report.diagnostics.at(0);
        QVERIFY(probe.passed);
        QCOMPARE(probe.message, std::nullopt);
        QVERIFY(!probe.canFix);
        // The report carries the host name up to its first dot, so mac.example would become mac.
        QCOMPARE(report.hostname, QSysInfo::machineHostName().section(u'.', 0, 0));
        QCOMPARE(report.username, currentLoginName());
        QCOMPARE(report.ip, selectLocalAddress(walked, routes));
        QCOMPARE(report.tailscaleIP, selectTailscaleAddress(walked));
        QCOMPARE(report.pairingPort, 8080);

        const QByteArray json = encodeStatusResponse(report);
        // An unset optional, such as the message of a passed check, must be left out of the JSON
        // and not written as null. Decoding then has to give back an equal report, with the
        // missing fields unset again.
        QVERIFY(!json.contains("null"));
        QVERIFY(!json.contains("\"message\":\"\"")); // passed entries carry no message
        QCOMPARE(decodeStatusResponse(json), std::optional<StatusResponse>(report));
    }

    void runningServerPasses() {
        TestWorld world;
        ServerManager manager(world.config());
        manager.startServer();
        // The server may not be up yet when startServer() returns, and a run begun too early could
        // find it stopped, so wait for it first.
        QTRY_VERIFY(manager.isRunning());
        DiagnosticEngine engine(manager.diagnosticInputs());
        QVERIFY(runAndWait(engine));
        QCOMPARE(statusOf(engine, u"etserver"_s), DiagnosticStatus::passed());
        manager.stopServer();
    }

    void vanishedManagerFailsOnlyItsCheck() {
        TestWorld world;
        AppConfig config = world.config();
        auto* manager = new ServerManager(config);
        DiagnosticEngine engine(manager->diagnosticInputs());
        // The inputs outlive the manager they came from. The engine must notice that it is gone
        // and report it, while the checks that do not need it still give their own results.
        delete manager;
        QVERIFY(runAndWait(engine));
        QCOMPARE(statusOf(engine, u"etserver"_s),
                 DiagnosticStatus::fixable(u"Server manager not available"_s));
        QCOMPARE(statusOf(engine, u"ssh_dir"_s),
                 DiagnosticStatus::fixable(u"~/.ssh directory doesn't exist"_s));
        QCOMPARE(statusOf(engine, u"auth_keys"_s),
                 DiagnosticStatus::fixable(u"~/.ssh directory doesn't exist"_s));
    }

    void remoteLoginOff() {
        TestWorld world; // nothing listens on the probe port
        DiagnosticEngine engine(diagnosticInputsFor(world.config()));
        QVERIFY(runAndWait(engine));
        const DiagnosticStatus status = statusOf(engine, u"ssh_daemon"_s);
        QCOMPARE(status, DiagnosticStatus::failed(DiagnosticTexts::remoteLoginDisabled()));
        QVERIFY(status.message.startsWith(u"Remote Login is disabled. "_s));
        // ssh_daemon has canAutoFix false in the table, and its failure must not be offered as
        // fixable in the report either.
        const DiagnosticInfo info = engine.buildStatusResponse(8080).diagnostics.first();
        QVERIFY(!info.passed);
        QVERIFY(!info.canFix);
        QCOMPARE(info.message, std::optional<QString>(status.message));
    }

    void twoEnginesEachGetTheirOwnProbe() {
        TestWorld world;
        FakeSshd sshd;
        AppConfig reachable = world.config();
        reachable.sshProbePort = sshd.port();
        AppConfig unreachable = world.config();
        unreachable.sshProbePort = freeTcpPort();

        DiagnosticEngine first(diagnosticInputsFor(reachable));
        DiagnosticEngine second(diagnosticInputsFor(unreachable));
        DiagnosticEngine third(diagnosticInputsFor(reachable));
        QSignalSpy firstDone(&first, &DiagnosticEngine::finished);
        QSignalSpy secondDone(&second, &DiagnosticEngine::finished);
        QSignalSpy thirdDone(&third, &DiagnosticEngine::finished);
        // Three probes overlap in one event loop. If the engines shared a probe or its result, the
        // second would pass with the others or make them fail.
        first.runAllChecks();
        second.runAllChecks();
        third.runAllChecks();
        QTRY_VERIFY(firstDone.count() == 1 && secondDone.count() == 1 && thirdDone.count() == 1);
        QCOMPARE(statusOf(first, u"ssh_daemon"_s), DiagnosticStatus::passed());
        QCOMPARE(statusOf(second, u"ssh_daemon"_s).kind, Kind::failed);
        QCOMPARE(statusOf(third, u"ssh_daemon"_s), DiagnosticStatus::passed());
        // The first and third engines each connect to the fake server, while the second probes
        // another port. A count of one would mean a shared probe.
        QTRY_COMPARE(sshd.connections(), 2);
        QTest::qWait(100);
        QCOMPARE(firstDone.count() + secondDone.count() + thirdDone.count(), 3);
    }

    void engineDroppedDuringTheProbe() {
        TestWorld world;
        StalledListener stalled; // the probe waits until the engine is gone
        QVERIFY(stalled.isValid());
        AppConfig config = world.config();
        config.sshProbePort = stalled.port();
        auto* engine = new DiagnosticEngine(diagnosticInputsFor(config));
        // Taken after the listener and its fillers are open, so the one extra socket counted below
        // is the probe's own. That count also shows that the probe's socket is opened inside
        // runAllChecks() itself.
        const int before = openSockets();
        engine->runAllChecks();
        QCOMPARE(openSockets(), before + 1);
        delete engine;
        // Objects released with deleteLater() go when their DeferredDelete event is handled.
        // Sending those events here lets the socket count be compared without first running the
        // whole event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(openSockets(), before);
        // Queued work and socket events of the dead engine must do nothing.
        QTest::qWait(200);
        QCOMPARE(openSockets(), before);
    }
};

QTEST_GUILESS_MAIN(TestDiagnosticEngine)
#include "tst_diagnosticengine.moc"
