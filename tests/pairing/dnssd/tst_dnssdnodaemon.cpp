// The advertisement with no Avahi daemon to be reached: the system bus
// address points at a socket that does not exist. The program must say so
// once, keep quiet while it retries, never block and withdraw cleanly.

#include "pairing/DnsSdAdvertiser.h"
#include "pairing/DnsSdTexts.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
const QString kType = QStringLiteral("_tarvik-terminal._tcp");

QStringList descriptions(const QSignalSpy& spy) {
    QStringList lines;
    for (const QList<QVariant>& arguments : spy)
        lines.append(arguments.at(0).toString());
    return lines;
}
} // namespace

class TestDnsSdNoDaemon : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void reportsMissingDaemonOnceAndWithdrawsCleanly();

private:
    QTemporaryDir m_dir;
};

void TestDnsSdNoDaemon::initTestCase() {
    QVERIFY(m_dir.isValid());
    // Read once by libdbus, so it is set before the first client exists.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS",
            "unix:path=" + m_dir.filePath(QStringLiteral("no_bus_here")).toUtf8());
}

void TestDnsSdNoDaemon::reportsMissingDaemonOnceAndWithdrawsCleanly() {
    auto staying = std::make_unique<DnsSdAdvertiser>();
    DnsSdAdvertiser withdrawing;
    QSignalSpy stayingStates(staying.get(), &DnsSdAdvertiser::stateChanged);
    QSignalSpy stayingAdvertising(staying.get(), &DnsSdAdvertiser::advertising);
    QSignalSpy withdrawingStates(&withdrawing, &DnsSdAdvertiser::stateChanged);

    QElapsedTimer clock;
    clock.start();
    staying->publish(QStringLiteral("TarvikMac-test"), kType, 8080);
    // A second publish replaces the first and must not repeat the notice.
    staying->publish(QStringLiteral("TarvikMac-test"), kType, 8081);
    withdrawing.publish(QStringLiteral("TarvikMac-other"), kType, 8080);
    QVERIFY2(clock.elapsed() < 1000, "publish() must not wait for the daemon");
    withdrawing.withdraw();
    withdrawing.withdraw(); // twice is harmless

    // Long enough for the quiet retries to have run at least once.
    QTest::qWait(6000);
    QCOMPARE(descriptions(stayingStates), QStringList{DnsSdTexts::daemonNotRunning()});
    QCOMPARE(stayingAdvertising.size(), 0);
    QVERIFY(!staying->isEstablished());
    QCOMPARE(descriptions(withdrawingStates),
             (QStringList{DnsSdTexts::daemonNotRunning(), DnsSdTexts::withdrawn()}));

    // Destroyed while still retrying: quiet and without a crash.
    staying.reset();
    QTest::qWait(100);
}

QTEST_GUILESS_MAIN(TestDnsSdNoDaemon)
#include "tst_dnssdnodaemon.moc"
