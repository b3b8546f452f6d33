// A code's lifetime runs on the session's own clock, a seam here: every
// countdown reads the seconds left from it, and a request is decided by it
// at the moment it arrives. The wall clock is read by none of it, so real
// time passing (with whatever jumps the wall clock makes) changes nothing
// while the seam holds still.
#include "core/PairingSession.h"
#include "pairing/PairingListener.h"
#include "server/ServerManager.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {
const QByteArray kKey =
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGRlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKD phone";
constexpr qint64 kLifetimeMs = 300'000;
} // namespace

class PairingClockTest : public QObject {
    Q_OBJECT
private slots:
    void countdownAndDecisionFollowTheClock_data();
    void countdownAndDecisionFollowTheClock();
};

void PairingClockTest::countdownAndDecisionFollowTheClock_data() {
    QTest::addColumn<qint64>("advanceMs");
    QTest::addColumn<int>("realWaitMs");
    QTest::addColumn<int>("secondsLeft");
    QTest::addColumn<QByteArray>("phoneGets");
    QTest::newRow("held while real time passes")
        << qint64(0) << 1300 << 300 << QByteArray("HTTP/1.1 200 OK");
    QTest::newRow("a second stays a second")
        << qint64(1) << 0 << 300 << QByteArray("HTTP/1.1 200 OK");
    QTest::newRow("half a second before the end")
        << kLifetimeMs - 500 << 0 << 1 << QByteArray("HTTP/1.1 200 OK");
    QTest::newRow("at the end") << kLifetimeMs << 0 << 0 << QByteArray("HTTP/1.1 403 Forbidden");
    QTest::newRow("ten minutes asleep")
        << qint64(600'000) << 0 << 0 << QByteArray("HTTP/1.1 403 Forbidden");
}

void PairingClockTest::countdownAndDecisionFollowTheClock() {
    QFETCH(qint64, advanceMs);
    QFETCH(int, realWaitMs);
    QFETCH(int, secondsLeft);
    QFETCH(QByteArray, phoneGets);

    TestWorld world;
    world.setAutoStart(true);
    auto now = std::make_shared<qint64>(1'000'000);
    world.mutableConfig().pairingClockMs = [now] { return *now; };
    ServerManager manager(world.config());
    QTRY_VERIFY(manager.isRunning());
    QSignalSpy ended(manager.pairingSession(), &PairingSession::pairingEnded);
    manager.pairingSession()->startPairing();
    QCOMPARE(manager.pairingSession()->secondsLeft(), 300);
    PairingSession* const session = manager.pairingSession();
    QCOMPARE(session->remainingMs(), kLifetimeMs);

    *now += advanceMs;
    // Before any timer has run: what a request arriving now is decided on.
    const bool codeWorks = phoneGets.endsWith("200 OK");
    QCOMPARE(session->listenerInputs().pairingState(QStringLiteral("127.0.0.1")).isPairing,
             codeWorks);
    QCOMPARE(session->remainingMs(), std::max<qint64>(0, kLifetimeMs - advanceMs));
    QTest::qWait(realWaitMs);
    QTRY_COMPARE(manager.pairingSession()->secondsLeft(), secondsLeft);
    if (!codeWorks) {
        // The session ends by the clock, not by a timer that may never
        // have counted the time asleep.
        QTRY_COMPARE(ended.count(), 1);
        QCOMPARE(ended.first().first().value<PairingEndReason>(), PairingEndReason::expired);
        QVERIFY(!manager.pairingSession()->isPairing());
    }
    // The listener stays up for the next session; a pairing drops it.
    const QString code = manager.pairingSession()->pairingCode();
    if (codeWorks)
        QVERIFY(manager.pairingSession()->isPairing());
    QCOMPARE(pairFrom(world.config().pairingPort, code, QStringLiteral("127.0.0.1"), "Clock Phone",
                      kKey),
             phoneGets);
    manager.stopServer();
}

QTEST_MAIN(PairingClockTest)
#include "tst_pairingclock.moc"
