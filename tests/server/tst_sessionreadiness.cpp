// "Ready" only when a phone's session can start: the server check of the
// report fails, with its fix, for a running server that no session
// reaches, because a login finds no etterminal or the socket file is not
// the one our server listens on.
#include "ServerTestHelpers.h"
#include "diagnostics/DiagnosticEngine.h"
#include "diagnostics/DiagnosticTexts.h"
#include "diagnostics/LoginPathProbe.h"
#include "diagnostics/SessionChecks.h"
#include "platform/SocketPath.h"
#include "server/SessionReadiness.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

enum class Setup {
    everythingThere,
    noEtterminal,
    etterminalFoundOnlyByTheShell,
    fifoOfAnotherUser,
    fifoOfASecondServer,
    plainFile,
    fifoGone,
};

// The report's server row, from a whole run of the checks.
DiagnosticInfo serverRow(const ServerManager& manager) {
    DiagnosticEngine engine(manager.diagnosticInputs());
    QSignalSpy finished(&engine, &DiagnosticEngine::finished);
    engine.runAllChecks();
    if (!finished.wait(5000))
        return {};
    const StatusResponse report = engine.buildStatusResponse(manager.config().pairingPort);
    return report.diagnostics.value(3);
}

} // namespace

class SessionReadinessTest : public QObject {
    Q_OBJECT
private slots:
    void fifoStates_data();
    void fifoStates();
    void serverCheck_data();
    void serverCheck();
};

void SessionReadinessTest::fifoStates_data() {
    QTest::addColumn<SocketPathFacts>("facts");
    QTest::addColumn<bool>("held");
    QTest::addColumn<FifoState>("state");
    using K = SocketPathFacts::Kind;
    const quint32 self = 1000;
    QTest::newRow("our server's") << SocketPathFacts{K::socket, self, 42} << true
                                  << FifoState::ours;
    QTest::newRow("ours, nobody listens")
        << SocketPathFacts{K::socket, self, {}} << false << FifoState::nobodyListens;
    QTest::newRow("ours, another process listens")
        << SocketPathFacts{K::socket, self, 42} << false << FifoState::otherServer;
    QTest::newRow("another user's socket")
        << SocketPathFacts{K::socket, 0, 42} << false << FifoState::otherUser;
    QTest::newRow("another user's file")
        << SocketPathFacts{K::other, 0, {}} << false << FifoState::otherUser;
    QTest::newRow("our plain file")
        << SocketPathFacts{K::other, self, {}} << false << FifoState::notSocket;
    QTest::newRow("missing") << SocketPathFacts{K::missing, 0, {}} << false << FifoState::missing;
}

void SessionReadinessTest::fifoStates() {
    QFETCH(SocketPathFacts, facts);
    QFETCH(bool, held);
    QFETCH(FifoState, state);
    QCOMPARE(fifoStateFor(facts, 1000, held), state);
}

void SessionReadinessTest::serverCheck_data() {
    QTest::addColumn<Setup>("setup");
    QTest::newRow("etterminal found, our socket") << Setup::everythingThere;
    QTest::newRow("no etterminal on the login's PATH") << Setup::noEtterminal;
    QTest::newRow("etterminal on this PATH only, not the login's")
        << Setup::etterminalFoundOnlyByTheShell;
    QTest::newRow("socket file of another user") << Setup::fifoOfAnotherUser;
    QTest::newRow("socket taken by a second server") << Setup::fifoOfASecondServer;
    QTest::newRow("a plain file") << Setup::plainFile;
    QTest::newRow("socket file gone") << Setup::fifoGone;
}

void SessionReadinessTest::serverCheck() {
    QFETCH(Setup, setup);
    TestWorld world;
    AppConfig& config = world.mutableConfig();
    const QString empty = world.path() + u"/empty"_s;
    QVERIFY(QDir().mkpath(empty));
    std::unique_ptr<ScopedEnv> path;
    if (setup == Setup::noEtterminal)
        config.loginPath = empty;
    if (setup == Setup::etterminalFoundOnlyByTheShell) {
        // Our own PATH finds it; a login's does not.
        config.loginPath = empty;
        path = std::make_unique<ScopedEnv>(
            "PATH", (world.path() + u"/bin:"_s + qEnvironmentVariable("PATH")).toUtf8());
    }
    // Ours, beside the server, which the fix names.
    QVERIFY(QFile::link(QStringLiteral(TARVIK_FAKE_ETSERVER), world.path() + u"/bin/etterminal"_s));
    if (setup == Setup::fifoOfAnotherUser && ::geteuid() != 0)
        QSKIP("needs root: the file of another user is made with chown");

    ServerManager manager(config);
    SessionReadiness* readiness = manager.sessionReadiness();
    QSignalSpy answered(readiness, &SessionReadiness::loginPathChecked);
    manager.startServer();
    QVERIFY(waitUntilListening(manager));
    // Once the server has bound its socket, it is seen as ours.
    QTRY_VERIFY(inspectSocketPath(config.fifoPath).listener.has_value());
    const QString seen = manager.sessionProblem();
    QVERIFY2(!seen.contains(config.fifoPath), qPrintable(seen));
    QVERIFY(answered.count() > 0 || answered.wait(LoginPathProbe::kTimeoutMs + 1000));

    qint32 secondServer = 0;
    const auto endSecondServer = qScopeGuard([&] {
        if (secondServer > 0) {
            ::kill(secondServer, SIGKILL);
            waitForProcessGone(secondServer, 5000);
        }
    });
    const QByteArray fifo = QFile::encodeName(config.fifoPath);
    QString expected;
    switch (setup) {
    case Setup::everythingThere:
        break;
    case Setup::noEtterminal:
    case Setup::etterminalFoundOnlyByTheShell:
        expected =
            DiagnosticTexts::etterminalNotOnLoginPath(empty, world.path() + u"/bin/etterminal"_s);
        break;
    case Setup::fifoOfAnotherUser:
        QVERIFY(QFile::remove(config.fifoPath));
        QVERIFY(writeFile(config.fifoPath, "left behind"));
        QCOMPARE(::chown(fifo.constData(), 65534, 65534), 0);
        expected = DiagnosticTexts::fifoOtherUser(config.fifoPath, u"nobody"_s);
        break;
    case Setup::fifoOfASecondServer:
        // It unlinks our socket's name and binds its own, as etserver does.
        secondServer = world.startStrayServerWith({u"--serverfifo"_s, config.fifoPath});
        QVERIFY(secondServer > 0);
        expected = DiagnosticTexts::fifoOtherServer(config.fifoPath);
        break;
    case Setup::plainFile:
        QVERIFY(QFile::remove(config.fifoPath));
        QVERIFY(writeFile(config.fifoPath, "not a socket"));
        expected = DiagnosticTexts::fifoNotSocket(config.fifoPath);
        break;
    case Setup::fifoGone:
        QVERIFY(QFile::remove(config.fifoPath));
        expected = DiagnosticTexts::fifoNotServed(config.fifoPath);
        break;
    }

    QVERIFY(manager.isRunning());
    const DiagnosticInfo row = serverRow(manager);
    QCOMPARE(row.id, u"etserver"_s);
    QCOMPARE(row.passed, expected.isEmpty());
    QCOMPARE(row.message, expected.isEmpty() ? std::nullopt : std::optional(expected));
    QCOMPARE(row.canFix, !expected.isEmpty());
    manager.stopServer();
}

QTEST_GUILESS_MAIN(SessionReadinessTest)
#include "tst_sessionreadiness.moc"
