// Waiting for the system bus's socket without polling: which file an
// address names, and the watch that sees it appear below folders that do
// not exist yet.
#include "platform/SystemBusWatch.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// A listening socket file at `path`, as dbus-daemon makes; the descriptor.
int bindSocketFile(const QString& path) {
    // Close-on-exec keeps the descriptor out of child processes.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = path.toLocal8Bit();
    // Only the path's own bytes are copied; the zeroed struct supplies the NUL that ends it.
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    // The bind itself creates the file, so this call is the moment the watch has to notice.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
} // namespace

class TestSystemBusWatch : public QObject {
    Q_OBJECT
private slots:
    void socketPathOfAnAddress_data();
    void socketPathOfAnAddress();
    void seesTheSocketAppearBelowNewFolders();
    void socketThereAlreadyOrUnnamedIsNotWatched_data();
    void socketThereAlreadyOrUnnamedIsNotWatched();
};

void TestSystemBusWatch::socketPathOfAnAddress_data() {
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QString>("path");
    // An empty address stands for the variable not being set.
    QTest::newRow("unset: the system default")
        << QByteArray() << QStringLiteral("/var/run/dbus/system_bus_socket");
    QTest::newRow("a path") << QByteArray("unix:path=/run/dbus/system_bus_socket")
                            << QStringLiteral("/run/dbus/system_bus_socket");
    // A comma ends the value of path, so the guid is not taken into the file name.
    QTest::newRow("with a guid after it")
        << QByteArray("unix:path=/tmp/b/s,guid=0123456789abcdef") << QStringLiteral("/tmp/b/s");
    // Bus addresses percent-encode special bytes: %20 must come back as a space, or the watch
    // would look for a file that never appears.
    QTest::newRow("escaped") << QByteArray("unix:path=/tmp/a%20b/s")
                             << QStringLiteral("/tmp/a b/s");
    QTest::newRow("the first of several")
        << QByteArray("unix:path=/first;unix:path=/second") << QStringLiteral("/first");
    // With no file to name, the answer is an empty path.
    QTest::newRow("abstract: no file") << QByteArray("unix:abstract=/tmp/dbus-x") << QString();
    QTest::newRow("TCP: no file") << QByteArray("tcp:host=localhost,port=1234") << QString();
}

void TestSystemBusWatch::socketPathOfAnAddress() {
    QFETCH(QByteArray, address);
    QFETCH(QString, path);
    QCOMPARE(busSocketPath(address), path);
}

void TestSystemBusWatch::seesTheSocketAppearBelowNewFolders() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Two levels, run and run/dbus, are still missing when the watch starts, so it has to begin at
    // a folder that exists and work its way down.
    const QString socket = dir.filePath(QStringLiteral("run/dbus/system_bus_socket"));
    // The watch is given no path and takes the address from the environment, so this comes before
    // it is made and started.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + socket.toLocal8Bit());
    SystemBusWatch watch;
    QSignalSpy appeared(&watch, &SystemBusWatch::appeared);
    // True means there is something to wait for and appeared will tell of it.
    QVERIFY(watch.start());
    // Folders come first, as a bus starting at boot makes them.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("run"))));
    // Runs the event loop so the watch can react to this folder before the next one is made inside
    // it.
    QTest::qWait(50);
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("run/dbus"))));
    QTest::qWait(50);
    // Folders on the way are not the socket: a signal now would send the caller to a bus that is
    // not there.
    QCOMPARE(appeared.size(), 0);
    const int fd = bindSocketFile(socket);
    QVERIFY(fd >= 0);
    // Ends as soon as the one signal is in, after 2 s at the latest.
    QTRY_COMPARE_WITH_TIMEOUT(appeared.size(), 1, 2000);
    ::close(fd);
    // The variable belongs to the whole process and would carry over into the next test.
    qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

void TestSystemBusWatch::socketThereAlreadyOrUnnamedIsNotWatched_data() {
    QTest::addColumn<bool>("abstract");
    QTest::newRow("the socket file exists") << false;
    QTest::newRow("an abstract socket") << true;
}

void TestSystemBusWatch::socketThereAlreadyOrUnnamedIsNotWatched() {
    // Nothing would ever tell: the caller polls instead.
    QFETCH(bool, abstract);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString socket = dir.filePath(QStringLiteral("bus"));
    // The file is there in both rows; only the form of the address differs.
    const int fd = bindSocketFile(socket);
    QVERIFY(fd >= 0);
    qputenv("DBUS_SYSTEM_BUS_ADDRESS",
            (abstract ? "unix:abstract=" : "unix:path=") + socket.toLocal8Bit());
    SystemBusWatch watch;
    // False is the answer that sends the caller to polling; a true here would leave it waiting for
    // a signal that never comes.
    QVERIFY(!watch.start());
    ::close(fd);
    qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

QTEST_GUILESS_MAIN(TestSystemBusWatch)
#include "tst_systembuswatch.moc"
