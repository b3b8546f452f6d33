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

Q_DECLARE_METATYPE(AnswerDelivery)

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

    void whenTheAnswerComes_data() {
        QTest::addColumn<AnswerDelivery>("delivery");
        QTest::addColumn<int>("target"); // 0 refused, 1 listening, 2 stalled
        QTest::addColumn<bool>("insideStart");
        QTest::addColumn<bool>("reachable");
        // A loopback connect is decided inside start(): the caller chooses
        // whether it hears so there or from the event loop.
        QTest::newRow("refused, from the event loop")
            << AnswerDelivery::fromEventLoop << 0 << false << false;
        QTest::newRow("listening, from the event loop")
            << AnswerDelivery::fromEventLoop << 1 << false << true;
        QTest::newRow("refused, at once") << AnswerDelivery::atOnceWhenKnown << 0 << true << false;
        QTest::newRow("listening, at once") << AnswerDelivery::atOnceWhenKnown << 1 << true << true;
        // Not known at once: the time limit decides, from the event loop.
        QTest::newRow("stalled, at once") << AnswerDelivery::atOnceWhenKnown << 2 << false << false;
    }

    void whenTheAnswerComes() {
        QFETCH(AnswerDelivery, delivery);
        QFETCH(int, target);
        QFETCH(bool, insideStart);
        QFETCH(bool, reachable);
        FakeSshd server;
        StalledListener stalled;
        QVERIFY(stalled.isValid());
        const quint16 port = target == 0   ? freeTcpPort()
                             : target == 1 ? server.port()
                                           : stalled.port();
        constexpr int kShortLimitMs = 300;
        SshProbe probe(kLoopback, port, kShortLimitMs);
        QSignalSpy spy(&probe, &SshProbe::finished);
        QElapsedTimer clock;
        clock.start();
        probe.start(delivery);
        QCOMPARE(spy.count(), insideStart ? 1 : 0);
        if (!insideStart)
            QVERIFY(spy.wait(kShortLimitMs + 2000));
        QCOMPARE(spy.first().first().toBool(), reachable);
        if (target == 2)
            QVERIFY(clock.elapsed() >= kShortLimitMs);
        // Nothing follows: no late event, and no timer left to fire.
        QTest::qWait(kShortLimitMs + 200);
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
