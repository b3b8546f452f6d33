// A child's output read through a pipe at most once per interval: every
// byte in order, the first line of a quiet spell at once, a flood in few
// reads, and the last bytes before the end.
#include "platform/OutputPipe.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {
// Runs `script` under sh with its output (both channels) in `pipe`.
void startWriter(QProcess& child, OutputPipe& pipe, const QString& script) {
    const int end = pipe.writeEnd();
    child.setChildProcessModifier([end] {
        ::dup2(end, STDOUT_FILENO);
        ::dup2(end, STDERR_FILENO);
    });
    child.setStandardOutputFile(QProcess::nullDevice());
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(QStringLiteral("sh"), {QStringLiteral("-c"), script});
    QVERIFY(child.waitForStarted());
    pipe.closeWriteEnd();
}
} // namespace

class TestOutputPipe : public QObject {
    Q_OBJECT
private slots:
    void floodArrivesWholeInFewReads();
    void lineAfterQuietComesAtOnce();
    void lastBytesComeBeforeTheEnd();
};

void TestOutputPipe::floodArrivesWholeInFewReads() {
    OutputPipe pipe(50ms);
    QVERIFY(pipe.open());
    QByteArray text;
    int reads = 0;
    connect(&pipe, &OutputPipe::received, this, [&](const QByteArray& bytes) {
        text += bytes;
        ++reads;
    });
    QSignalSpy finished(&pipe, &OutputPipe::finished);
    QProcess child;
    // 100 lines, each written by itself about 2 ms apart: some 0.2 s and more for the sleeps.
    startWriter(child, pipe,
                QStringLiteral("i=0; while [ $i -lt 100 ]; do echo line $i; i=$((i+1)); "
                               "sleep 0.002; done"));
    QElapsedTimer clock;
    clock.start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    QByteArray expected;
    for (int i = 0; i < 100; ++i)
        expected += "line " + QByteArray::number(i) + '\n';
    QCOMPARE(text, expected);
    // One read an interval (and the first at once), not one a line.
    const qint64 bound = clock.elapsed() / 50 + 3;
    QVERIFY2(reads <= bound,
             qPrintable(QStringLiteral("%1 reads in %2 ms").arg(reads).arg(clock.elapsed())));
    child.waitForFinished();
}

void TestOutputPipe::lineAfterQuietComesAtOnce() {
    // A long interval: a lone line must not wait for it.
    OutputPipe pipe(5s);
    QVERIFY(pipe.open());
    QSignalSpy received(&pipe, &OutputPipe::received);
    QProcess child;
    startWriter(child, pipe, QStringLiteral("echo Address already in use; sleep 3"));
    QVERIFY(received.wait(2000));
    QCOMPARE(received.first().first().toByteArray(), QByteArray("Address already in use\n"));
    child.kill();
    child.waitForFinished();
}

void TestOutputPipe::lastBytesComeBeforeTheEnd() {
    OutputPipe pipe(5s);
    QVERIFY(pipe.open());
    QStringList order;
    connect(&pipe, &OutputPipe::received, this,
            [&](const QByteArray& bytes) { order.append(QString::fromUtf8(bytes)); });
    connect(&pipe, &OutputPipe::finished, this, [&] { order.append(QStringLiteral("end")); });
    QProcess child;
    // The second line comes inside the pause that the first one started.
    startWriter(child, pipe, QStringLiteral("echo first; sleep 0.2; echo last"));
    QTRY_COMPARE(order.size(), 1);
    QTRY_COMPARE(child.state(), QProcess::NotRunning);
    QCOMPARE(order.size(), 1); // the last line waits for the pause to end
    // The owner, told that the child ended, reads what is left at once.
    pipe.readNow();
    QCOMPARE(order, (QStringList{QStringLiteral("first\n"), QStringLiteral("last\n"),
                                 QStringLiteral("end")}));
}

QTEST_GUILESS_MAIN(TestOutputPipe)
#include "tst_outputpipe.moc"
