// The one SIGTERM, wait, SIGKILL step, on children this test starts.
#include "platform/Processes.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

namespace {
// A shell that ignores SIGTERM when asked to, and reports that it is ready.
std::unique_ptr<QProcess> startChild(bool ignoresTerm) {
    auto child = std::make_unique<QProcess>();
    const QString script = QStringLiteral("%1 echo ready; exec sleep 30")
                               .arg(ignoresTerm ? QStringLiteral("trap '' TERM;") : QString());
    child->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    if (!child->waitForStarted() || !child->waitForReadyRead(5000))
        return nullptr;
    return child;
}
} // namespace

class TestProcesses : public QObject {
    Q_OBJECT
private slots:
    void terminate_data() {
        QTest::addColumn<bool>("ignoresTerm");
        QTest::addColumn<bool>("ownWait");
        QTest::newRow("ends on SIGTERM, polled") << false << false;
        QTest::newRow("ends on SIGTERM, parent's wait") << false << true;
        QTest::newRow("ignores SIGTERM, polled") << true << false;
        QTest::newRow("ignores SIGTERM, parent's wait") << true << true;
    }

    void terminate() {
        QFETCH(bool, ignoresTerm);
        QFETCH(bool, ownWait);
        const auto child = startChild(ignoresTerm);
        QVERIFY(child);
        const qint32 pid = qint32(child->processId());
        int warned = 0;
        Processes::Termination how{300, 100, [&warned] { ++warned; }, {}};
        if (ownWait)
            how.waitForExit = [&child](int ms) { return child->waitForFinished(ms); };
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(Processes::terminate(pid, how), ignoresTerm);
        QCOMPARE(warned, ignoresTerm ? 1 : 0);
        QVERIFY(!Processes::exists(pid));
        // SIGTERM is given its grace and no more; a quick end is not held up.
        if (ignoresTerm)
            QVERIFY(clock.elapsed() >= 300);
        else
            QVERIFY(clock.elapsed() < 300);
        child->waitForFinished(1000);
    }

    void goneProcessNeedsNoKill() {
        const auto child = startChild(false);
        QVERIFY(child);
        const qint32 pid = qint32(child->processId());
        child->kill();
        QVERIFY(child->waitForFinished(5000));
        int warned = 0;
        QVERIFY(!Processes::terminate(pid, {300, 100, [&warned] { ++warned; }, {}}));
        QCOMPARE(warned, 0);
    }
};

QTEST_GUILESS_MAIN(TestProcesses)
#include "tst_processes.moc"
