// Which step a file write reports when it fails, on which path and with
// which errno: the callers' texts are built from these alone.

#include "platform/DurableAppend.h"
#include "platform/FileReplace.h"
#include "platform/SocketFile.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using Step = FileStepError::Step;

class TestFileSteps : public QObject {
    Q_OBJECT
private slots:
    void failedStepIsNamed_data();
    void failedStepIsNamed();
    void noFailureWhenWritten();
    void lateAppendCarriedOverFromTheEventLoop();
};

void TestFileSteps::failedStepIsNamed_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("place"); // what stands at the path, under the folder
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("error");
    // Passes the step on as an int, a type QFETCH can read with nothing registered for it.
    const auto row = [](const char* name, const char* operation, const char* place, Step step,
                        int error) {
        QTest::newRow(name) << QString::fromLatin1(operation) << QString::fromLatin1(place)
                            << int(step) << error;
    };
    row("replace: no folder for the copy", "replace", "missing folder", Step::create, ENOENT);
    // The copy gets written and the failure comes when it is renamed onto the folder, which Linux
    // refuses with EISDIR.
    row("replace: a folder where the file goes", "replace", "folder", Step::rename, EISDIR);
    // Opened for writing without waiting, a FIFO with no reader gives ENXIO; an open that waits
    // would hang the test.
    row("append: a FIFO with no reader", "append", "fifo", Step::notRegular, ENXIO);
    row("append: a folder", "append", "folder", Step::open, EISDIR);
    row("folder: below a file", "folder", "below a file", Step::inspect, ENOTDIR);
    // The errno is 0 because no call failed: the file was looked at and is simply no socket.
    row("socket: a file in the way", "socket", "file", Step::notSocket, 0);
    row("socket: below a file", "socket", "below a file", Step::inspect, ENOTDIR);
}

void TestFileSteps::failedStepIsNamed() {
    QFETCH(QString, operation);
    QFETCH(QString, place);
    QFETCH(int, step);
    QFETCH(int, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Nothing is there yet; the branches below put something in the way or move the path.
    QString path = dir.filePath(QStringLiteral("target"));
    if (place == u"missing folder") {
        path = dir.filePath(QStringLiteral("missing/target"));
    } else if (place == u"folder") {
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
    } else if (place == u"fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (place == u"file") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (place == u"below a file") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Now names something below a regular file, where a lookup gives ENOTDIR.
        path += QStringLiteral("/sub");
    }
    std::optional<FileStepError> failure;
    if (operation == u"replace") {
        const ReplaceResult result = writeFileAtomically(path, "bytes\n", 0600);
        QCOMPARE(result.outcome, ReplaceResult::Outcome::failed);
        failure = result.failure;
    } else if (operation == u"append") {
        failure = appendDurably(path, "bytes\n", 0600);
    } else if (operation == u"socket") {
        failure = clearStaleSocket(path);
    } else {
        failure = ensureFolder(path, 0700);
    }
    // Has to hold before the fields are read, since an empty optional has none.
    QVERIFY(failure);
    QCOMPARE(int(failure->step), step);
    // The path the caller gave, not that of a temporary copy or a parent folder.
    QCOMPARE(failure->path, path);
    QCOMPARE(failure->error, error);
}

void TestFileSteps::noFailureWhenWritten() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("target"));
    const ReplaceResult written = writeFileAtomically(path, "one\n", 0600);
    QCOMPARE(written.outcome, ReplaceResult::Outcome::replaced);
    QVERIFY(!written.failure);
    QVERIFY(!appendDurably(path, "two\n", 0600));
    const SnapshotRead read = readSnapshot(path, 1024);
    QCOMPARE(read.snapshot.bytes, QByteArray("one\ntwo\n"));
    // Changed since it was read: told apart from a failure, nothing named.
    QVERIFY(!appendDurably(path, "three\n", 0600));
    // The snapshot holds the lines one and two while the file has three as well, so the replace is
    // declined.
    const ReplaceResult stale = replaceIfUnchanged(path, read.snapshot, "new\n");
    QCOMPARE(stale.outcome, ReplaceResult::Outcome::changed);
    QVERIFY(!stale.failure);
    // A socket left by an ended program goes; a free path is fine as it is.
    const QString socket = dir.filePath(QStringLiteral("s"));
    QVERIFY(!clearStaleSocket(socket));
    {
        QLocalServer server;
        server.setSocketOptions(QLocalServer::UserAccessOption);
        QVERIFY(server.listen(socket));
        QVERIFY(QFileInfo::exists(socket));
        // The server is still open at this point, so it is this call that takes the file away, not
        // the cleanup of QLocalServer.
        QVERIFY(!clearStaleSocket(socket));
        QVERIFY(!QFileInfo::exists(socket));
    }
}

// An appender that opened the file before our rename and writes just
// after it: in the program, where the event loop runs, its line still
// reaches the new file though the replace has long returned.
void TestFileSteps::lateAppendCarriedOverFromTheEventLoop() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("target"));
    QVERIFY(!writeFileAtomically(path, "old\n", 0600).failure);
    const SnapshotRead read = readSnapshot(path, 1024);
    int appender = -1;
    // Passed into the replace and run there while the path still names the old file, so the
    // descriptor stays on that file after the rename.
    const auto openAppender = [&] {
        appender = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    };
    QEventLoop loop;
    ReplaceResult replaced;
    // The zero delay puts the replace inside the running loop, which it needs to carry the late
    // line over after it has returned.
    QTimer::singleShot(0, &loop, [&] {
        replaced = replaceIfUnchanged(path, read.snapshot, "new\n", openAppender);
        QVERIFY(appender >= 0);
        // Goes into the old file, which the path no longer names; these 5 bytes are lost unless
        // they are copied over.
        QCOMPARE(::write(appender, "late\n", 5), ssize_t(5));
        // Gives the loop 100 ms to do the copying before the test looks.
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
    });
    loop.exec();
    ::close(appender);
    QCOMPARE(replaced.outcome, ReplaceResult::Outcome::replaced);
    // The late line comes after the new content, and the old line is gone with the replaced file.
    QCOMPARE(readSnapshot(path, 1024).snapshot.bytes, QByteArray("new\nlate\n"));
}

QTEST_GUILESS_MAIN(TestFileSteps)
#include "tst_filesteps.moc"
