// The program with the real Eternal Terminal server of this build, where
// the stand-in cannot stand for it: what the real one prints, how it ends
// on SIGTERM, how it fails on a taken port, and what hostile peers on its
// port can cost it.
#include "app/HeadlessInstance.h"

#include "app/control/ControlTexts.h"
#include "diagnostics/DiagnosticTexts.h"
#include "diagnostics/StatusReport.h"
#include "platform/Processes.h"
#include "server/ServerTexts.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <csignal>
#include <cstring>
#include <memory>
#include <vector>

class RealEtserverTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void listensAndItsOutputIsInTheLog();
    void takenPortFailsTheStatusCheck();
    void hostileHandshakesNeitherSwellItNorHoldUpAClient();
};

namespace {
QString logsOf(const HeadlessInstance& instance) {
    return instance.run({QStringLiteral("logs")}).out;
}

// The real server of this world: the etserver started by the world's
// path to it; 0 when there is none.
qint32 serverPidOf(const TestWorld& world) {
    const QByteArray program = QFile::encodeName(world.etserver());
    for (const qint32 pid : Processes::ownProcessesNamed("etserver")) {
        if (Processes::commandLine(pid).value_or(QList<QByteArray>()).value(0) == program)
            return pid;
    }
    return 0;
}

// A message as the server reads one: its length as a native 64-bit
// integer, then its bytes.
QByteArray framed(qint64 length, const QByteArray& body = {}) {
    QByteArray bytes(sizeof length, Qt::Uninitialized);
    std::memcpy(bytes.data(), &length, sizeof length);
    return bytes + body;
}

// A client's first message: field 1 its id, field 2 the protocol version
// (6 in this release), as protobuf writes them.
QByteArray connectRequest(const QByteArray& clientId) {
    const QByteArray body =
        '\x0a' + QByteArray(1, char(clientId.size())) + clientId + '\x10' + QByteArray(1, char(6));
    return framed(body.size(), body);
}

// The error text of the server's answer (field 2 of its message), read
// within `timeoutMs`; empty when no whole answer came.
QByteArray answerError(QTcpSocket& socket, int timeoutMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    QByteArray bytes;
    qint64 length = -1;
    while (elapsed.elapsed() < timeoutMs) {
        if (length < 0 && bytes.size() >= qsizetype(sizeof length))
            std::memcpy(&length, bytes.constData(), sizeof length);
        if (length >= 0 && bytes.size() >= qsizetype(sizeof length) + length)
            break;
        if (socket.waitForReadyRead(100))
            bytes += socket.readAll();
        else if (socket.state() != QAbstractSocket::ConnectedState)
            return {};
    }
    const QByteArray body = bytes.mid(sizeof length, length);
    const qsizetype field = body.indexOf('\x12');
    if (length < 0 || field < 0 || field + 1 >= body.size())
        return {};
    return body.mid(field + 2, quint8(body[field + 1]));
}

std::unique_ptr<QTcpSocket> connectedTo(quint16 port) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    return socket->waitForConnected(5000) ? std::move(socket) : nullptr;
}
} // namespace

void RealEtserverTest::init() {
    SKIP_WITHOUT_REAL_ETSERVER();
}

void RealEtserverTest::listensAndItsOutputIsInTheLog() {
    TestWorld world;
    QVERIFY(world.useRealEtserver());
    world.setAutoStart(true);
    HeadlessInstance instance(world);
    QVERIFY(instance.start());
    const quint16 port = world.config().serverPort;
    QVERIFY2(waitForTcpPort(port, 10'000), qPrintable(logsOf(instance)));

    // Its own lines, under our prefix: one per address family it listens on.
    QTRY_VERIFY_WITH_TIMEOUT(logsOf(instance).contains(QStringLiteral("Listening on")), 5000);
    const QString logs = logsOf(instance);
    QVERIFY2(logs.contains(QStringLiteral("[etserver] ")), qPrintable(logs));
    QVERIFY2(logs.contains(QStringLiteral(":%1/").arg(port)), qPrintable(logs));

    // It has no handler for SIGTERM: the stop ends it by that signal.
    const CommandResult stopped = instance.run({QStringLiteral("stop")});
    QCOMPARE(stopped.out, ControlTexts::serverStopped() + u'\n');
    QTRY_VERIFY_WITH_TIMEOUT(logsOf(instance).contains(ServerTexts::logExited(SIGTERM)), 5000);
    QVERIFY(!logsOf(instance).contains(ServerTexts::logForceKilling()));
    QTcpServer sameAgain;
    QVERIFY2(sameAgain.listen(QHostAddress::AnyIPv4, port), "the port is still held");
}

void RealEtserverTest::takenPortFailsTheStatusCheck() {
    TestWorld world;
    QVERIFY(world.useRealEtserver());
    QTcpServer squatter;
    QVERIFY(squatter.listen(QHostAddress::AnyIPv4, world.config().serverPort));
    world.setAutoStart(true);
    HeadlessInstance instance(world);
    QVERIFY(instance.start());

    // It says so at once and gives up a few seconds later.
    QTRY_VERIFY_WITH_TIMEOUT(logsOf(instance).contains(QStringLiteral("Address already in use")),
                             5000);
    const QString exited = ServerTexts::logExited(0).chopped(2); // any status
    QTRY_VERIFY_WITH_TIMEOUT(logsOf(instance).contains(exited), 10'000);

    const CommandResult status = instance.run({QStringLiteral("status"), QStringLiteral("--json")});
    QCOMPARE(status.exitCode, 0);
    const std::optional<StatusResponse> report = decodeStatusResponse(status.out.toUtf8());
    QVERIFY2(report, qPrintable(status.out));
    QVERIFY(!report->ready);
    const auto server = std::find_if(
        report->diagnostics.cbegin(), report->diagnostics.cend(),
        [](const DiagnosticInfo& check) { return check.id == QStringLiteral("etserver"); });
    QVERIFY(server != report->diagnostics.cend());
    QVERIFY(!server->passed);
    QCOMPARE(server->message, std::optional(DiagnosticTexts::serverNotRunning()));
    QVERIFY(server->canFix);
}

void RealEtserverTest::hostileHandshakesNeitherSwellItNorHoldUpAClient() {
    TestWorld world;
    QVERIFY(world.useRealEtserver());
    world.setAutoStart(true);
    HeadlessInstance instance(world);
    QVERIFY(instance.start());
    const quint16 port = world.config().serverPort;
    QVERIFY2(waitForTcpPort(port, 10'000), qPrintable(logsOf(instance)));
    const qint32 server = serverPidOf(world);
    QVERIFY(server > 0);
    const qint64 before = residentKiBOf(server);
    QVERIFY(before > 0);

    // Eight peers that each announce a 128 MiB first message and send no
    // more: each is dropped at once, with nothing allocated for it.
    constexpr int kPeers = 8;
    std::vector<std::unique_ptr<QTcpSocket>> hostile;
    for (int i = 0; i < kPeers; ++i) {
        hostile.push_back(connectedTo(port));
        QVERIFY(hostile.back());
        hostile.back()->write(framed(128 * 1024 * 1024));
        QVERIFY(hostile.back()->waitForBytesWritten(5000));
    }
    for (const auto& peer : hostile) {
        QVERIFY2(peer->state() != QAbstractSocket::ConnectedState ||
                     peer->waitForDisconnected(5000),
                 "a peer that announced 128 MiB is still being read");
    }
    const qint64 after = residentKiBOf(server);
    qInfo("etserver resident: %lld KiB before, %lld KiB after the peers", before, after);
    QVERIFY2(after - before < 64 * 1024,
             qPrintable(QStringLiteral("%1 KiB resident, %2 KiB before").arg(after).arg(before)));
    QTRY_VERIFY_WITH_TIMEOUT(logsOf(instance).contains(QStringLiteral("Invalid size")), 5000);

    // Peers that connect and say nothing, as many as the server once had
    // handshake threads and more, do not hold up a client behind them: it
    // gets its answer long before their 30 s read timeout.
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < 2 * kPeers; ++i) {
        silent.push_back(connectedTo(port));
        QVERIFY(silent.back());
    }
    const std::unique_ptr<QTcpSocket> client = connectedTo(port);
    QVERIFY(client);
    client->write(connectRequest("unregisteredclien"));
    QVERIFY(client->waitForBytesWritten(5000));
    QCOMPARE(answerError(*client, 10'000), QByteArray("Client is not registered"));

    // The same server served all of this.
    QCOMPARE(serverPidOf(world), server);
}

QTEST_GUILESS_MAIN(RealEtserverTest)
#include "tst_realetserver.moc"
