/*
 * Runs LocalServer and LocalSocket against each other over real Unix sockets in a temporary
 * folder, with both ends on one thread. Listening starts a server and keeps the sockets made from
 * its accepted descriptors; Connected adds a client and waits until the server's end exists.
 * Because the ends share a thread, a test has to flush, wait or let the event loop run before the
 * other end sees anything. Refused connects and listens are checked by step and errno, then order,
 * limits and loss of the peer once data flows.
 */
#include "platform/LocalServer.h"
#include "platform/LocalSocket.h"
#include "platform/SocketAddress.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A listener at a fresh path whose accepted ends are kept in `accepted`.
struct Listening {
    QTemporaryDir dir;
    // dir has to be declared first, as the path is built from it; destruction runs the other way,
    // so the sockets and the server go before their folder.
    QString path = dir.path() + u"/control.socket"_s;
    LocalServer server;
    std::vector<std::unique_ptr<LocalSocket>> accepted;

    Listening() {
        // The signal hands over a bare descriptor, and the LocalSocket made from it here is kept
        // by the vector.
        QObject::connect(&server, &LocalServer::accepted, &server, [this](int descriptor) {
            accepted.push_back(std::make_unique<LocalSocket>(descriptor, nullptr));
        });
    }
    bool start() { return !server.listen(path); }
    LocalSocket* waitForPeer() {
        // The peer may have been taken already, in which case there is nothing to wait for. After
        // 5 seconds without one the answer is null. The pointer stays owned by the vector.
        if (accepted.empty() && !QTest::qWaitFor([this] { return !accepted.empty(); }, 5000))
            return nullptr;
        return accepted.back().get();
    }
};

// A client connected to a fresh listener, and the listener's end of it.
struct Connected : Listening {
    // Held by pointer so that a test can end the client in the middle, as peerGoneWhileWriting
    // does with reset().
    std::unique_ptr<LocalSocket> client = std::make_unique<LocalSocket>();
    // Hides the LocalServer of the same name in Listening: from here on server means the accepted
    // end, while start() still uses the listener.
    LocalSocket* server = nullptr;

    bool open() {
        // A connect succeeds once the kernel has queued it, before the listener accepts, so it can
        // be done ahead of the wait on the same thread.
        if (!start() || client->connectTo(path, 1000))
            return false;
        server = waitForPeer();
        return server != nullptr;
    }
};

// The letters a to w repeat every 23 bytes. As 4096 is 2 more than 178 times 23, a lost or doubled
// block of that size shifts the pattern and shows up in the comparison.
QByteArray pattern(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 23);
    return bytes;
}

} // namespace

class TestLocalSocket : public QObject {
    Q_OBJECT

private slots:
    // What a connect meets, as the step and errno the caller tells apart
    // (no step: connected).
    void connectOutcomes_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("error");
        const int connect = int(FileStepError::Step::connect);
        QTest::newRow("no file") << u"none"_s << connect << ENOENT;
        QTest::newRow("a socket nobody listens on") << u"stale"_s << connect << ECONNREFUSED;
        QTest::newRow("a regular file") << u"file"_s << connect << ECONNREFUSED;
        QTest::newRow("a file where a folder belongs") << u"under a file"_s << connect << ENOTDIR;
        QTest::newRow("a listener") << u"listening"_s << -1 << 0;
        QTest::newRow("a path too long for a socket")
            << u"long"_s << int(FileStepError::Step::unaddressable) << ENAMETOOLONG;
        QTest::newRow("an empty path")
            << u"empty"_s << int(FileStepError::Step::unaddressable) << ENOENT;
    }
    void connectOutcomes() {
        QFETCH(QString, what);
        QFETCH(int, step);
        QFETCH(int, error);
        Listening world;
        QString path = world.path;
        if (what == u"stale"_s) {
            // Bound and closed: the file stays, nobody listens.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            const std::optional<sockaddr_un> address = unixSocketAddress(path);
            QVERIFY(address);
            QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address), 0);
            ::close(fd);
        } else if (what == u"file"_s) {
            QVERIFY(writeFile(path, "not a socket\n"));
        } else if (what == u"under a file"_s) {
            QVERIFY(writeFile(path, "not a folder\n"));
            path += u"/control.socket"_s;
        } else if (what == u"listening"_s) {
            QVERIFY(world.start());
        } else if (what == u"long"_s) {
            // 200 letters go past the 108 bytes Linux has for a socket path, so no address can be
            // made from it.
            path = world.dir.path() + u'/' + QString(200, u'x');
        } else if (what == u"empty"_s) {
            path.clear();
        }
        LocalSocket client;
        const std::optional<FileStepError> failure = client.connectTo(path, 1000);
        QCOMPARE(client.state() == LocalSocket::State::connected, step < 0);
        if (step < 0) {
            QVERIFY(!failure);
            return;
        }
        QVERIFY(failure);
        // The inner parentheses keep the commas of the braces from splitting the macro's
        // arguments.
        QCOMPARE(*failure, (FileStepError{FileStepError::Step(step), path, error}));
    }

    // The listener's file is the user's alone from its first moment, and
    // goes with it.
    void listenerFile() {
        Listening world;
        QVERIFY(world.start());
        struct stat info = {};
        // lstat does not follow links, so the file at the path itself must be the socket.
        QCOMPARE(::lstat(QFile::encodeName(world.path).constData(), &info), 0);
        QVERIFY(S_ISSOCK(info.st_mode));
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        world.server.close();
        QVERIFY(!QFile::exists(world.path));
    }

    // Where a listener cannot be: the step and errno, on the path asked
    // for, and nothing left behind.
    void listenRefused_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("error");
        const int create = int(FileStepError::Step::create);
        QTest::newRow("a listener there already") << u"taken"_s << create << EADDRINUSE;
        QTest::newRow("a regular file there") << u"file"_s << create << EADDRINUSE;
        QTest::newRow("no such folder") << u"no folder"_s << create << ENOENT;
        QTest::newRow("a file where the folder belongs") << u"under a file"_s << create << ENOTDIR;
        QTest::newRow("a path too long for a socket")
            << u"long"_s << int(FileStepError::Step::unaddressable) << ENAMETOOLONG;
    }
    void listenRefused() {
        QFETCH(QString, what);
        QFETCH(int, step);
        QFETCH(int, error);
        Listening world;
        QString path = world.path;
        if (what == u"taken"_s) {
            QVERIFY(world.start());
        } else if (what == u"file"_s) {
            QVERIFY(writeFile(path, "mine\n"));
        } else if (what == u"no folder"_s) {
            path = world.dir.path() + u"/missing/control.socket"_s;
        } else if (what == u"under a file"_s) {
            QVERIFY(writeFile(path, "mine\n"));
            path += u"/control.socket"_s;
        } else if (what == u"long"_s) {
            path = world.dir.path() + u'/' + QString(200, u'x');
        }
        // Sockets are left out of a listing without QDir::System, and a stray one from the refused
        // listen would go unnoticed.
        const QStringList before =
            QDir(world.dir.path()).entryList(QDir::AllEntries | QDir::System);
        LocalServer second;
        const std::optional<FileStepError> failure = second.listen(path);
        QVERIFY(failure);
        QCOMPARE(*failure, (FileStepError{FileStepError::Step(step), path, error}));
        QCOMPARE(QDir(world.dir.path()).entryList(QDir::AllEntries | QDir::System), before);
        // What was there stays: a listener keeps taking connections.
        if (what == u"taken"_s) {
            LocalSocket client;
            QVERIFY(!client.connectTo(world.path, 1000));
        }
    }

    // Lines both ways, on the event loop and waited for.
    void exchange() {
        Connected world;
        QVERIFY(world.open());
        LocalSocket& client = *world.client;
        LocalSocket* server = world.server;
        QSignalSpy serverReads(server, &LocalSocket::readyRead);
        client.write("status\n");
        QVERIFY(client.flush());
        QVERIFY(serverReads.wait(5000));
        QCOMPARE(server->readAll(), QByteArray("status\n"));
        QSignalSpy written(server, &LocalSocket::bytesWritten);
        server->write("ok {}\n");
        server->flush();
        // A line this short fits in the kernel's buffer, so one flush sends it whole and reports 6
        // bytes, the length of the line with its line feed.
        QCOMPARE(written.count(), 1);
        QCOMPARE(written.at(0).at(0).toLongLong(), 6);
        QVERIFY(client.waitForReadyRead(5000));
        QCOMPARE(client.readAll(), QByteArray("ok {}\n"));
    }

    // A close asked for with much still queued sends all of it first; the
    // peer reads every byte, then the end.
    void closeAfterTheQueueIsSent() {
        Connected world;
        QVERIFY(world.open());
        LocalSocket& client = *world.client;
        LocalSocket* server = world.server;
        const QByteArray payload = pattern(4 << 20);
        QSignalSpy gone(server, &LocalSocket::disconnected);
        server->write(payload);
        server->flush();
        // The test needs this: had the kernel taken everything, the close would have nothing to
        // wait for.
        QVERIFY(server->bytesToWrite() > 0); // more than the kernel holds
        server->disconnectFromServer();
        QCOMPARE(server->state(), LocalSocket::State::closing);
        QByteArray received;
        QObject::connect(&client, &LocalSocket::readyRead, &client,
                         [&] { received += client.readAll(); });
        // Both ends are on this thread: the loop sends, the client takes.
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), LocalSocket::State::unconnected, 10000);
        // Takes whatever came without a readyRead of its own before the end.
        received += client.readAll();
        // Sizes first, so a short read shows as two numbers; the content is compared with QVERIFY
        // to keep 4 MiB out of the log.
        QCOMPARE(received.size(), payload.size());
        QVERIFY(received == payload);
        QTRY_COMPARE(gone.count(), 1);
        QCOMPARE(server->state(), LocalSocket::State::unconnected);
    }

    // The peer's last bytes are told of before its end, and stay readable.
    void lastBytesBeforeTheEnd() {
        Connected world;
        QVERIFY(world.open());
        LocalSocket& client = *world.client;
        LocalSocket* server = world.server;
        QStringList order;
        QObject::connect(&client, &LocalSocket::readyRead, &client,
                         [&] { order << u"read %1"_s.arg(client.bytesAvailable()); });
        QObject::connect(&client, &LocalSocket::disconnected, &client, [&] { order << u"end"_s; });
        server->write("event log {}\n");
        server->flush();
        // The flush has put the 13 bytes into the kernel, so they reach the client although this
        // end is gone right after.
        server->abort();
        QTRY_COMPARE(order, QStringList({u"read 13"_s, u"end"_s}));
        QCOMPARE(client.readAll(), QByteArray("event log {}\n"));
    }

    // What is not read stays in the kernel beyond the buffer's limit, and
    // comes as the buffer is read.
    void readLimitLeavesTheRestInTheKernel() {
        Connected world;
        QVERIFY(world.open());
        LocalSocket& client = *world.client;
        LocalSocket* server = world.server;
        // The payload of 1 MiB is 256 times this limit, so the buffer must fill and be emptied
        // many times over.
        server->setReadBufferSize(4096);
        const QByteArray payload = pattern(1 << 20);
        client.write(payload);
        client.flush();
        QByteArray received;
        qsizetype mostHeld = 0;
        QObject::connect(server, &LocalSocket::readyRead, server, [&] {
            // Noted before reading, when the buffer is at its fullest for this signal.
            mostHeld = std::max(mostHeld, server->bytesAvailable());
            while (server->bytesAvailable() > 0)
                received += server->read(1000);
        });
        QVERIFY(QTest::qWaitFor(
            [&] {
                // The kernel's buffer fills as well, so the client's queue is pushed again at each
                // check, between which qWaitFor runs the loop.
                client.flush();
                return received.size() == payload.size();
            },
            10000));
        QVERIFY(received == payload);
        QVERIFY(mostHeld <= 4096);
    }

    // Writing to a peer that went away ends the connection, not the
    // program (no SIGPIPE).
    void peerGoneWhileWriting() {
        Connected world;
        QVERIFY(world.open());
        LocalSocket* server = world.server;
        QSignalSpy gone(server, &LocalSocket::disconnected);
        // Closes the client's end; the server has not run its loop since and writes without
        // knowing.
        world.client.reset();
        server->write(pattern(1 << 20));
        server->flush();
        QTRY_COMPARE(gone.count(), 1);
        // What could not be sent is dropped with the connection and not kept for later.
        QCOMPARE(server->bytesToWrite(), 0);
    }
};

QTEST_GUILESS_MAIN(TestLocalSocket)
#include "tst_localsocket.moc"
