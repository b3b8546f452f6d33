// The program with the real Eternal Terminal server of this build, where
// the stand-in cannot stand for it: what the real one prints, how it ends
// on SIGTERM, and how it fails on a taken port.
#include "app/HeadlessInstance.h"

#include "app/control/ControlTexts.h"
#include "diagnostics/DiagnosticTexts.h"
#include "diagnostics/StatusReport.h"
#include "server/ServerTexts.h"

#include <QTcpServer>
#include <QTest>

#include <csignal>

class RealEtserverTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void listensAndItsOutputIsInTheLog();
    void takenPortFailsTheStatusCheck();
};

namespace {
QString logsOf(const HeadlessInstance& instance) {
    return instance.run({QStringLiteral("logs")}).out;
}
} // namespace

void RealEtserverTest::init() {
    SKIP_WITHOUT_REAL_ETSERVER();
}

void RealEtserverTest::listensAndItsOutputIsInTheLog() {
    TestWorld world;
    QVERIFY(world.useRealEtserver());
    world.setAutoStart(true);
    HeadlessInstance instance(world);
    QVERIFY(instance.start());
    const quint16 port = world.config().serverPort;
    QVERIFY2(waitForTcpPort(port, 10'000), qPrintable(logsOf(instance)));

    // Its own lines, under our prefix: one per address family it listens on.
    QTRY_VERIFY_WITH_TIMEOUT(logsOf(instance).contains(QStringLiteral("Listening on")), 5000);
    const QString logs = logsOf(instance);
    QVERIFY2(logs.contains(QStringLiteral("[etserver] ")), qPrintable(logs));
    QVERIFY2(logs.contains(QStringLiteral(":%1/").arg(port)), qPrintable(logs));

    // It has no handler for SIGTERM: the stop ends it by that signal.
    const CommandResult stopped = instance.run({QStringLiteral("stop")});
    QCOMPARE(stopped.out, ControlTexts::serverStopped() + u'\n');
    QTRY_VERIFY_WITH_TIMEOUT(logsOf(instance).contains(ServerTexts::logExited(SIGTERM)), 5000);
    QVERIFY(!logsOf(instance).contains(ServerTexts::logForceKilling()));
    QTcpServer sameAgain;
    QVERIFY2(sameAgain.listen(QHostAddress::AnyIPv4, port), "the port is still held");
}

void RealEtserverTest::takenPortFailsTheStatusCheck() {
    TestWorld world;
    QVERIFY(world.useRealEtserver());
    QTcpServer squatter;
    QVERIFY(squatter.listen(QHostAddress::AnyIPv4, world.config().serverPort));
    world.setAutoStart(true);
    HeadlessInstance instance(world);
    QVERIFY(instance.start());

    // It says so at once and gives up a few seconds later.
    QTRY_VERIFY_WITH_TIMEOUT(logsOf(instance).contains(QStringLiteral("Address already in use")),
                             5000);
    const QString exited = ServerTexts::logExited(0).chopped(2); // any status
    QTRY_VERIFY_WITH_TIMEOUT(logsOf(instance).contains(exited), 10'000);

    const CommandResult status = instance.run({QStringLiteral("status"), QStringLiteral("--json")});
    QCOMPARE(status.exitCode, 0);
    const std::optional<StatusResponse> report = decodeStatusResponse(status.out.toUtf8());
    QVERIFY2(report, qPrintable(status.out));
    QVERIFY(!report->ready);
    const auto server = std::find_if(
        report->diagnostics.cbegin(), report->diagnostics.cend(),
        [](const DiagnosticInfo& check) { return check.id == QStringLiteral("etserver"); });
    QVERIFY(server != report->diagnostics.cend());
    QVERIFY(!server->passed);
    QCOMPARE(server->message, std::optional(DiagnosticTexts::serverNotRunning()));
    QVERIFY(server->canFix);
}

QTEST_GUILESS_MAIN(RealEtserverTest)
#include "tst_realetserver.moc"
