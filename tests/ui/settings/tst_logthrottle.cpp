// The log as the Logs tab takes it: at most ten changes a second from a
// flood, none while the tab is hidden, caught up when shown.
#include "core/PairingSession.h"
#include "server/ServerManager.h"
#include "support/TestSupport.h"
#include "ui/settings/LogThrottle.h"

#include <QSignalSpy>
#include <QTest>

class LogThrottleTest : public QObject {
    Q_OBJECT
private slots:
    void floodIsTakenAtMostEveryHundredMs();
    void inactiveTakesNothingAndCatchesUp();
    void clearShowsAtOnce();
};

namespace {
// One of the supervisor's own lines each time: pairing on, then off.
void addLines(ServerManager& manager, int count) {
    for (int i = 0; i < count; ++i) {
        if (manager.pairingSession()->isPairing())
            manager.pairingSession()->stopPairing();
        else
            manager.pairingSession()->startPairing();
    }
}
} // namespace

void LogThrottleTest::floodIsTakenAtMostEveryHundredMs() {
    TestWorld world;
    ServerManager manager(world.config());
    LogThrottle throttle;
    throttle.setSource(&manager);
    throttle.setActive(true);
    QSignalSpy changes(&throttle, &LogThrottle::logsChanged);

    // The first change after a quiet spell comes at once...
    addLines(manager, 1);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(throttle.logs(), manager.logs());
    // ...those within the next 100 ms together, when the time is up.
    addLines(manager, 200);
    QCOMPARE(changes.count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(changes.count(), 2, 1000);
    QCOMPARE(throttle.logs(), manager.logs());
    // Nothing more came: nothing more is said.
    QTest::qWait(2 * LogThrottle::kIntervalMs);
    QCOMPARE(changes.count(), 2);
}

void LogThrottleTest::inactiveTakesNothingAndCatchesUp() {
    TestWorld world;
    ServerManager manager(world.config());
    LogThrottle throttle;
    throttle.setSource(&manager);
    QSignalSpy changes(&throttle, &LogThrottle::logsChanged);
    addLines(manager, 50);
    QTest::qWait(2 * LogThrottle::kIntervalMs);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(throttle.logs(), QString());

    throttle.setActive(true);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(throttle.logs(), manager.logs());
    throttle.setActive(false);
    QCOMPARE(throttle.logs(), QString());
}

void LogThrottleTest::clearShowsAtOnce() {
    TestWorld world;
    ServerManager manager(world.config());
    LogThrottle throttle;
    throttle.setSource(&manager);
    throttle.setActive(true);
    addLines(manager, 2); // the second waits for the time to be up
    manager.clearLogs();
    QCOMPARE(throttle.logs(), QString());
    addLines(manager, 1);
    QTRY_COMPARE_WITH_TIMEOUT(throttle.logs(), manager.logs(), 1000);
}

QTEST_GUILESS_MAIN(LogThrottleTest)
#include "tst_logthrottle.moc"
