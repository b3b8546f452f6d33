/*
 * Checks how the holder of a listening TCP port is found from /proc, and which system service a
 * cgroup file names. Most cases use a made-up /proc that makeProc() writes into a temporary
 * directory, passed to findPortHolder() as its third argument. They cover three outcomes: a
 * process found in full, the owner's uid alone, and no holder. The last test leaves that argument
 * out and looks for a real server opened by this process.
 */
#include "platform/PortHolder.h"
#include "platform/UserName.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

const QByteArray kHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n";

// One row of /proc/net/tcp: port and state in hex as the kernel writes them.
QByteArray row(const char* local, const char* state, int uid, int inode) {
    // Only the local address, state, uid and inode vary. State 0A is a listening socket, 01 an
    // established connection.
    return "   0: " + QByteArray(local) + " 00000000:0000 " + state +
           " 00000000:00000000 00:00000000 00000000  " + QByteArray::number(uid) + "        0 " +
           QByteArray::number(inode) + " 1 0000000000000000 100 0 0 10 0\n";
}

void write(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A /proc of a few processes: a user's python3 listening on 8080 (its
// descriptor readable), root's etserver of et.service on 2022 (its
// descriptors not), and root listening on 9090 outside any service.
void makeProc(const QString& root) {
    // The ports in hex: 1F90 is 8080 and 2382 is 9090, both listening; 1F91 is 8081, a mere
    // connection.
    write(root + u"/net/tcp"_s, kHeader + row("00000000:1F90", "0A", 1000, 4242) +
                                    row("0100007F:1F91", "01", 1000, 99) +
                                    row("0100007F:2382", "0A", 0, 6060));
    // Port 2022, hex 07E6, stands in the IPv6 table alone, so it is found only if that table is
    // read too.
    write(root + u"/net/tcp6"_s,
          kHeader + row("00000000000000000000000000000000:07E6", "0A", 0, 5151));
    write(root + u"/100/comm"_s, "python3\n");
    write(root + u"/100/cgroup"_s, "0::/user.slice/user-1000.slice/session-2.scope\n");
    write(root + u"/100/status"_s, "Name:\tpython3\nUid:\t1000\t1000\t1000\t1000\n");
    QDir().mkpath(root + u"/100/fd"_s);
    // The text of the link carries the inode of the row for port 8080, which ties process 100 to
    // the socket. The link's target need not exist.
    QVERIFY(QFile::link(u"socket:[4242]"_s, root + u"/100/fd/3"_s));
    QVERIFY(QFile::link(u"/dev/null"_s, root + u"/100/fd/0"_s));
    // Process 200 gets no fd folder, so nothing leads from inode 5151 to it; its cgroup is what
    // names et.service.
    write(root + u"/200/comm"_s, "etserver\n");
    write(root + u"/200/cgroup"_s, "0::/system.slice/et.service\n");
    write(root + u"/200/status"_s, "Name:\tetserver\nUid:\t0\t0\t0\t0\n");
    // An entry of /proc whose name is not a number, which must not be taken for a process.
    write(root + u"/self/comm"_s, "not a pid\n");
}

} // namespace

class TestPortHolder : public QObject {
    Q_OBJECT

private slots:
    void holders_data();
    void holders();
    void unitsOfCgroups_data();
    void unitsOfCgroups();
    void aRealListener();
};

void TestPortHolder::holders_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("likelyUnit");
    QTest::addColumn<bool>("held");
    QTest::addColumn<qint64>("pid");
    QTest::addColumn<QString>("command");
    QTest::addColumn<quint32>("uid");
    QTest::addColumn<QString>("unit");

    const QString et = u"et.service"_s;
    // The service to look for is only a hint: the descriptor leads to process 100, and its session
    // scope gives no unit.
    QTest::newRow("a user's listener, its descriptor readable")
        << 8080 << et << true << qint64(100) << u"python3"_s << 1000u << QString();
    QTest::newRow("et.service over IPv6, its descriptors root's")
        << 2022 << et << true << qint64(200) << u"etserver"_s << 0u << et;
    // The table still tells the uid, but pid stays -1 and command and unit stay empty.
    QTest::newRow("the same without the service to look for: the owner alone")
        << 2022 << QString() << true << qint64(-1) << QString() << 0u << QString();
    QTest::newRow("root outside a service: the owner alone")
        << 9090 << QString() << true << qint64(-1) << QString() << 0u << QString();
    // Only the false is checked here; holders() returns before it compares the rest.
    QTest::newRow("no listener (a connection's port is not one)")
        << 8081 << et << false << qint64(-1) << QString() << 0u << QString();
}

void TestPortHolder::holders() {
    QFETCH(int, port);
    QFETCH(QString, likelyUnit);
    QFETCH(bool, held);
    QFETCH(qint64, pid);
    QFETCH(QString, command);
    QFETCH(quint32, uid);
    QFETCH(QString, unit);

    QTemporaryDir proc;
    makeProc(proc.path());
    const std::optional<PortHolder> holder = findPortHolder(quint16(port), likelyUnit, proc.path());
    QCOMPARE(holder.has_value(), held);
    if (!holder)
        return;
    QCOMPARE(holder->pid, pid);
    QCOMPARE(holder->command, command);
    QCOMPARE(holder->uid, uid);
    // Depends on the machine: where uid 1000 has no login name, the text "1000" is expected.
    QCOMPARE(holder->user, loginNameOf(uid).value_or(QString::number(uid)));
    QCOMPARE(holder->unit, unit);
}

void TestPortHolder::unitsOfCgroups_data() {
    QTest::addColumn<QByteArray>("cgroup");
    QTest::addColumn<QString>("unit");
    QTest::newRow("v2 system service")
        << QByteArray("0::/system.slice/et.service\n") << u"et.service"_s;
    QTest::newRow("a user's service is not the system's")
        << QByteArray("0::/user.slice/user-1000.slice/user@1000.service/app.slice/x.service\n")
        << QString();
    // Version 1 has one line for each hierarchy, and the service is found behind the controller
    // names.
    QTest::newRow("v1 hierarchies")
        << QByteArray(
               "12:pids:/system.slice/ssh.service\n1:name=systemd:/system.slice/ssh.service\n")
        << u"ssh.service"_s;
    QTest::newRow("a scope") << QByteArray("0::/init.scope\n") << QString();
}

void TestPortHolder::unitsOfCgroups() {
    QFETCH(QByteArray, cgroup);
    QFETCH(QString, unit);
    QCOMPARE(unitOfCgroup(cgroup), unit);
}

void TestPortHolder::aRealListener() {
    QTcpServer server;
    // No port is given, so the system picks a free one and serverPort() tells which.
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const std::optional<PortHolder> holder = findPortHolder(server.serverPort());
    QVERIFY(holder);
    QCOMPARE(holder->pid, QCoreApplication::applicationPid());
    // The kernel keeps at most 15 characters of a name here, so the expected value is read from
    // the same place instead of from the executable's file name.
    QFile comm(u"/proc/self/comm"_s);
    QVERIFY(comm.open(QIODevice::ReadOnly));
    QCOMPARE(holder->command, QString::fromUtf8(comm.readAll().trimmed()));
    QCOMPARE(holder->uid, quint32(::getuid()));
    QCOMPARE(holder->user, loginNameOf(::getuid()).value_or(QString::number(::getuid())));
}

QTEST_GUILESS_MAIN(TestPortHolder)
#include "tst_portholder.moc"
