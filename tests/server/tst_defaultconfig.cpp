// The values a peer or the real etserver sees, pinned once: the product's
// ports, the FIFO, the SSH probe, the etserver command line, and the
// console lines of a stop and of a successful pairing, in their order.
#include "ServerTestHelpers.h"
#include "core/AppConfig.h"
#include "core/PairingSession.h"
#include "pairing/PairingTestClient.h"
#include "platform/PeerCredentials.h"
#include "platform/SocketPath.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

namespace {
// Sent as the body of the pairing request, without a newline at its end.
const QByteArray kKey =
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGq3V5dYgAUfm2pZ0gXk4A0cq9n0jz8WmM4hJ0sQx7yT phone";
} // namespace

// The other server tests can use ports and paths of their own; here the expected values are
// written out as literals, so a changed default fails the test instead of moving along with it.
class DefaultConfigTest : public QObject {
    Q_OBJECT
private slots:
    void productValues();
    void etserverSeesTheProductCommandLine();
    void pairingConsoleLinesInOrder();
};

void DefaultConfigTest::productValues() {
    const AppConfig config = defaultConfig();
    QCOMPARE(config.serverPort, Port(2022));
    QCOMPARE(config.pairingPort, Port(8080));
    QCOMPARE(config.fifoPath, QStringLiteral("/tmp/et.fifo"));
    QCOMPARE(config.sshProbeHost, QStringLiteral("127.0.0.1"));
    QCOMPARE(config.sshProbePort, Port(22));
    QCOMPARE(config.sshProbeTimeoutMs, 2000);
    // Only the end is fixed, because the folders before it depend on the user and the system.
    QVERIFY(config.supportDir.endsWith(QStringLiteral("/TarvikMac")));
    QVERIFY(config.advertiseService);
    // The installed bundle lies beside the executable's bin folder, for
    // whatever prefix the program was installed or packaged under.
    QCOMPARE(config.bundleDir, QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                               QStringLiteral("/../libexec/tarvikmac")));

    // What the checks are handed is the same probe.
    const DiagnosticInputs inputs = diagnosticInputsFor(config);
    QCOMPARE(inputs.sshProbeHost, QStringLiteral("127.0.0.1"));
    QCOMPARE(inputs.sshProbePort, Port(22));
    QCOMPARE(inputs.sshProbeTimeoutMs, 2000);
}

void DefaultConfigTest::etserverSeesTheProductCommandLine() {
    TestWorld world;
    // The product's port and FIFO; the stand-in binds neither, so the real
    // ones stay free. A live server's socket there refuses the start.
    const AppConfig product = defaultConfig();
    // The test goes on when nothing is at the path, or when what is there belongs to this user and
    // nobody listens on it. A listener of any user, or a leftover of another user, skips it.
    if (const SocketPathFacts there = inspectSocketPath(product.fifoPath);
        there.listener || (there.kind != SocketPathFacts::Kind::missing &&
                           there.ownerUid != PeerCredentials::currentUserId()))
        QSKIP("a server of this machine listens on /tmp/et.fifo, or another user owns it: "
              "run the suite with a private /tmp");
    // Only the port and the FIFO are the product's; the support folder stays inside the temporary
    // world. Both must be set before the manager is built from the configuration.
    world.mutableConfig().serverPort = product.serverPort;
    world.mutableConfig().fifoPath = product.fifoPath;
    const QString record = world.path() + QStringLiteral("/record.txt");
    // The variables are set before startServer, because a child process gets its environment when
    // it is started.
    ScopedEnv recordArguments("FAKE_ETSERVER_RECORD", record.toUtf8());
    ScopedEnv noListen("FAKE_ETSERVER_SKIP_LISTEN", "1");
    ScopedEnv noFifo("FAKE_ETSERVER_SKIP_FIFO", "1");
    ConsoleCapture console;
    ServerManager manager(world.config());

    manager.startServer();
    QTRY_VERIFY(manager.isRunning());
    const QString support = world.config().supportDir;
    // The count in the second line is the length of the path: "/tmp/" has 5 characters and
    // "et.fifo" has 7, which makes 12.
    QCOMPARE(logLines(manager).mid(0, 3),
             (QStringList{QStringLiteral("[TarvikMac] Support dir: ") + support,
                          QStringLiteral("[TarvikMac] FIFO path: /tmp/et.fifo (12 chars)"),
                          QStringLiteral("[TarvikMac] Starting server on port 2022...")}));
    QCOMPARE(console.lines().mid(1, 1),
             QStringList{QStringLiteral("FIFO path: /tmp/et.fifo (12 chars)")});

    // Both files are polled for, since another process writes them in its own time and a running
    // server does not prove that they are there yet.
    QTRY_VERIFY(QFileInfo::exists(record));
    QTRY_VERIFY(!readAll(world.pidFile()).trimmed().isEmpty());
    QStringList arguments;
    for (const QString& line :
         QString::fromUtf8(readAll(record)).split(u'\n', Qt::SkipEmptyParts)) {
        // Only the lines that start with "arg=" are arguments; mid(4) drops this prefix, so
        // "arg=--port" gives "--port". Other lines of the record are passed over.
        if (line.startsWith(QStringLiteral("arg=")))
            arguments.append(line.mid(4));
    }
    // The order is pinned along with the values, and each option and its value are separate
    // arguments: "--port" and "2022", not "--port=2022".
    QCOMPARE(arguments,
             (QStringList{QStringLiteral("--port"), QStringLiteral("2022"),
                          QStringLiteral("--pidfile"), support + QStringLiteral("/etserver.pid"),
                          QStringLiteral("--logdir"), support, QStringLiteral("--serverfifo"),
                          QStringLiteral("/tmp/et.fifo"), QStringLiteral("--logtostdout"),
                          QStringLiteral("--verbose"), QStringLiteral("1")}));

    // Read before the stop, so the two messages can be checked whether or not the file outlives
    // the server.
    const QByteArray pid = readAll(world.pidFile()).trimmed();
    manager.stopServer();
    QVERIFY(console.contains(
        QStringLiteral("Stopping Tarvik Server (PID %1)...").arg(QString::fromLatin1(pid))));
    QVERIFY(logLines(manager).contains(
        QStringLiteral("[TarvikMac] Stopping server (PID %1)...").arg(QString::fromLatin1(pid))));
}

void DefaultConfigTest::pairingConsoleLinesInOrder() {
    TestWorld world;
    ServerManager manager(world.config());
    manager.startServer();
    QVERIFY(waitUntilListening(manager));
    // The spy has to exist before the pairing begins, or it could miss the signal. The console is
    // captured only from here on, after the server has started, so the start's own lines do not
    // count among the five below.
    QSignalSpy paired(manager.pairingSession(), &PairingSession::pairingSucceeded);
    ConsoleCapture console;

    manager.pairingSession()->startPairing();
    const QString code = manager.pairingSession()->pairingCode();
    // The request is written out by hand: the code goes in the query, the device name in a header,
    // and the key follows the blank line. There is no Content-Length, so the server has to do
    // without one.
    const QByteArray request = "POST /pair?token=" + code.toUtf8() +
                               " HTTP/1.1\r\nX-Device-Name: Test Phone\r\n\r\n" + kKey;
    PairingTestClient client(world.config().pairingPort, {request});
    QVERIFY(client.waitClosed());
    QVERIFY(client.received().endsWith("\r\n\r\nPaired Successfully"));
    // The client may see its connection closed before the signal has arrived, so the count is
    // awaited instead of read once.
    QTRY_COMPARE(paired.count(), 1);

    // The listener's and the connection's state lines may come between.
    QStringList lines;
    for (const QString& line : console.lines()) {
        // The pairing code must appear on no console line, the filtered ones included. This is why
        // the logged request further down reads "token=" with nothing after it.
        QVERIFY2(!line.contains(code), qPrintable(line));
        if (!line.startsWith(QStringLiteral("[PairingListener] Connection state: ")) &&
            !line.startsWith(QStringLiteral("PairingListener State: ")))
            lines.append(line);
    }
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[0],
             QStringLiteral("Pairing Mode Active. IP: ") + manager.pairingSession()->localIP());
    // The client's port is chosen by the system for each connection, so only the text up to the
    // colon can be compared.
    QVERIFY2(
        lines[1].startsWith(QStringLiteral("[PairingListener] New connection from 127.0.0.1:")),
        qPrintable(lines[1]));
    QVERIFY2(lines[2].startsWith(
                 QStringLiteral("[PairingListener] Received request: POST /pair?token= HTTP/1.1")),
             qPrintable(lines[2]));
    QVERIFY(lines[2].endsWith(QStringLiteral("...")));
    // The key is stored before the pairing is called a success.
    QCOMPARE(lines[3], QStringLiteral("Successfully added key to authorized_keys"));
    QCOMPARE(lines[4], QStringLiteral("Pairing Success! Device: Test Phone"));

    const QStringList log = logLines(manager);
    // The position matters more than the presence: the line that names the device must follow
    // directly after the one about the key.
    const qsizetype added =
        log.indexOf(QStringLiteral("[TarvikMac] Pairing successful - key added"));
    QVERIFY(added >= 0);
    QCOMPARE(log.value(added + 1), QStringLiteral("[TarvikMac] Paired with Test Phone"));
    manager.stopServer();
}

QTEST_GUILESS_MAIN(DefaultConfigTest)
#include "tst_defaultconfig.moc"
