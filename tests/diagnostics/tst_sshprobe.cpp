#include "diagnostics/ResumeTracker.h"
#include "diagnostics/SshProbe.h"
#include "support/TestSupport.h"

#include "FakeSshd.h"
#include "StalledListener.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

namespace {
const QString kLoopback = QStringLiteral("127.0.0.1");
constexpr int kTimeoutMs = 2000;
} // namespace

class TestSshProbe : public QObject {
    Q_OBJECT

private:
    // Runs one probe and waits past its time limit, so a second answer
    // from a late event would be seen.
    struct Outcome {
        int answers = 0;
        bool reachable = false;
        qint64 elapsedMs = 0;
    };
    static Outcome probe(quint16 port, int settleMs, const QString& host = kLoopback) {
        SshProbe probe(host, port, kTimeoutMs);
        QSignalSpy spy(&probe, &SshProbe::finished);
        QElapsedTimer clock;
        clock.start();
        probe.start();
        Outcome outcome;
        if (spy.wait(kTimeoutMs + 2000)) {
            outcome.elapsedMs = clock.elapsed();
            outcome.reachable = spy.first().first().toBool();
        }
        QTest::qWait(settleMs);
        outcome.answers = int(spy.count());
        return outcome;
    }

private slots:
    void trackerResumesOnce() {
        ResumeTracker tracker;
        QVERIFY(!tracker.hasResumed());
        QVERIFY(tracker.tryResume());
        QVERIFY(tracker.hasResumed());
        QVERIFY(!tracker.tryResume());
        QVERIFY(!tracker.tryResume());
    }

    void listeningPortPasses() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const Outcome outcome = probe(server.serverPort(), kTimeoutMs + 300);
        QCOMPARE(outcome.answers, 1);
        QVERIFY(outcome.reachable);
        QVERIFY2(outcome.elapsedMs < 1000, qPrintable(QString::number(outcome.elapsedMs)));
    }

    // The connection is reset once it has answered: no socket of it is
    // left waiting out its time, however many status requests ask.
    void answeredConnectionLeavesNothingBehind() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        for (int i = 0; i < 5; ++i)
            QVERIFY(probe(server.serverPort(), 50).reachable);
        QProcess ss;
        ss.start(QStringLiteral("ss"),
                 {QStringLiteral("-Htan"), QStringLiteral("state"), QStringLiteral("time-wait"),
                  QStringLiteral("dport"), QStringLiteral("="),
                  QStringLiteral(":%1").arg(server.serverPort())});
        if (!ss.waitForFinished(5000) || ss.exitCode() != 0)
            QSKIP("ss is not available");
        QCOMPARE(QString::fromUtf8(ss.readAllStandardOutput()).trimmed(), QString());
    }

    void closedPortFailsFast() {
        const Outcome outcome = probe(freeTcpPort(), kTimeoutMs + 300);
        QCOMPARE(outcome.answers, 1);
        QVERIFY(!outcome.reachable);
        QVERIFY2(outcome.elapsedMs < 1000, qPrintable(QString::number(outcome.elapsedMs)));
    }

    void ipv6LoopbackPasses() {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHostIPv6, 0))
            QSKIP("no IPv6 loopback on this machine");
        const Outcome outcome = probe(server.serverPort(), 300, QStringLiteral("::1"));
        QCOMPARE(outcome.answers, 1);
        QVERIFY(outcome.reachable);
    }

    void targetsThatAreNotAddressesFailAtOnce_data() {
        QTest::addColumn<QString>("host");
        // The probe asks no name service: a name is not an address.
        QTest::newRow("host name") << QStringLiteral("localhost");
        QTest::newRow("empty") << QString();
        QTest::newRow("address with junk") << QStringLiteral("127.0.0.1; true");
    }

    void targetsThatAreNotAddressesFailAtOnce() {
        QFETCH(QString, host);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::Any, 0));
        const Outcome outcome = probe(server.serverPort(), 300, host);
        QCOMPARE(outcome.answers, 1);
        QVERIFY(!outcome.reachable);
        QVERIFY2(outcome.elapsedMs < 1000, qPrintable(QString::number(outcome.elapsedMs)));
    }

    void stalledConnectionIsFailedByTheTimer() {
        StalledListener listener;
        QVERIFY(listener.isValid());
        const Outcome outcome = probe(listener.port(), 1500);
        QCOMPARE(outcome.answers, 1);
        QVERIFY(!outcome.reachable);
        QVERIFY2(outcome.elapsedMs >= kTimeoutMs - 10 && outcome.elapsedMs < kTimeoutMs + 1000,
                 qPrintable(QString::number(outcome.elapsedMs)));
    }

    void neverAnswersInsideStart() {
        // A refused loopback connect may fail inside connectToHost(); the
        // answer still waits for the event loop.
        SshProbe probe(kLoopback, freeTcpPort(), kTimeoutMs);
        QSignalSpy spy(&probe, &SshProbe::finished);
        probe.start();
        QCOMPARE(spy.count(), 0);
        QVERIFY(spy.wait(kTimeoutMs + 2000));
        QCOMPARE(spy.first().first().toBool(), false);
        QTest::qWait(100);
        QCOMPARE(spy.count(), 1);
    }

    void secondStartDoesNothing() {
        FakeSshd server;
        SshProbe probe(kLoopback, server.port(), kTimeoutMs);
        QSignalSpy spy(&probe, &SshProbe::finished);
        probe.start();
        probe.start();
        QVERIFY(spy.wait());
        QTest::qWait(200);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(server.connections(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSshProbe)
#include "tst_sshprobe.moc"
