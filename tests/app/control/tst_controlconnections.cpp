// Who holds the control socket's connections: the server, from the accept
// until the client has gone, whatever it was doing then; and nothing of a
// connection outlives the server.
#include "app/control/ControlConnection.h"
#include "app/control/ControlProtocol.h"
#include "app/control/ControlServer.h"
#include "app/control/ControlTexts.h"
#include "diagnostics/FixOffer.h"
#include "diagnostics/FixOutcome.h"
#include "platform/LocalSocket.h"
#include "server/FixRunner.h"
#include "server/ServerManager.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
// The nobody account: another user than the one the tests run as.
constexpr quint32 kOtherUser = 65534;
// The checks of a status request take about two seconds.
constexpr int kChecksMs = 3000;
constexpr int kClientsOfEachKind = 40;

// Holds the administrator's fix it is given until the test ends it, as a
// password prompt the user has not answered yet.
class HeldFixes : public AdministratorFixes {
public:
    bool handles(FixId) const override { return true; }
    void run(const FixOffer&, std::function<void(const FixOutcome&)> done) override {
        m_done = std::move(done);
    }
    bool holding() const { return bool(m_done); }
    // The user closed the prompt.
    void finish() {
        if (const auto done = std::exchange(m_done, {}))
            done(FixOutcome::cancelled());
    }

private:
    std::function<void(const FixOutcome&)> m_done;
};

const QString kHeldFix = fixIdName(FixId::startDnsSd);

// A control server on a manager of the stand-in server, whose
// administrator's fixes wait for the test.
struct Served {
    TestWorld world;
    ServerManager manager{world.config()};
    HeldFixes* fixes = nullptr;
    std::unique_ptr<ControlServer> control = std::make_unique<ControlServer>();
    QString socketPath = world.path() + QStringLiteral("/control.socket");

    bool listen() {
        auto held = std::make_unique<HeldFixes>();
        fixes = held.get();
        manager.fixRunner()->setAdministratorFixes(std::move(held));
        control->setServerManager(&manager);
        return !control->listen(socketPath);
    }
    // Nothing of any connection is left: not in the count, not as a child.
    bool holdsNothing() const {
        return control->connectionCount() == 0 &&
               control->findChildren<ControlConnection*>().isEmpty() &&
               control->findChildren<LocalSocket*>().isEmpty();
    }
};

std::unique_ptr<QLocalSocket> connectClient(const QString& path, const QByteArray& request) {
    auto client = std::make_unique<QLocalSocket>();
    client->connectToServer(path);
    // The event loop turns: a full backlog empties as the server accepts.
    if (!QTest::qWaitFor([&] { return client->state() == QLocalSocket::ConnectedState; }, 3000))
        return nullptr;
    client->write(request);
    client->flush();
    return client;
}

// The first reply line, or "" when none came.
QByteArray firstReply(QLocalSocket& client, int timeoutMs = 5000) {
    QByteArray got;
    (void)QTest::qWaitFor(
        [&] {
            got += client.readAll();
            return got.contains('\n') || client.state() != QLocalSocket::ConnectedState;
        },
        timeoutMs);
    got += client.readAll();
    return got.left(got.indexOf('\n') + 1);
}

// What a peer of another user reads, asking `request` as the nobody
// account from a child process. One that stays waits for the server to
// close; else it leaves once it has its line. Empty when it could not ask.
QByteArray askAsOtherUser(const QString& socketPath, const QByteArray& request, bool stays) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketPath);
    std::memcpy(address.sun_path, path.constData(),
                std::min(size_t(path.size()), sizeof address.sun_path - 1));
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    const pid_t child = ::fork();
    if (child < 0)
        return {};
    if (child == 0) {
        // Only system calls from here: the child of a threaded process.
        ::close(pipeFds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
            ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address))
            ::_exit(3);
        if (::write(fd, request.constData(), size_t(request.size())) != request.size())
            ::_exit(4);
        char buffer[512];
        ssize_t got = 0;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
            if (::write(pipeFds[1], buffer, size_t(got)) != got)
                ::_exit(5);
            if (!stays && std::memchr(buffer, '\n', size_t(got)))
                break;
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    ::fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    QByteArray read;
    // The event loop turns meanwhile: the server is on this thread.
    (void)QTest::qWaitFor(
        [&] {
            char buffer[512];
            ssize_t got = 0;
            while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
                read.append(buffer, got);
            return got == 0;
        },
        10'000);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? read : QByteArray();
}

enum class Visit {
    hangsUpDuringStatus,
    hangsUpDuringFix,
    manyOpenAndClose,
    refusedPeerLeaves,
    refusedPeerStays,
};
} // namespace

Q_DECLARE_METATYPE(Visit)

class ControlConnectionsTest : public QObject {
    Q_OBJECT
private slots:
    void heldUntilTheClientGoes_data();
    void heldUntilTheClientGoes();
    void serverGoesWithClientsOpen();
};

void ControlConnectionsTest::heldUntilTheClientGoes_data() {
    QTest::addColumn<Visit>("visit");
    QTest::newRow("a client that hangs up while its checks run") << Visit::hangsUpDuringStatus;
    QTest::newRow("a client that hangs up while its fix waits") << Visit::hangsUpDuringFix;
    QTest::newRow("many clients opening and closing") << Visit::manyOpenAndClose;
    QTest::newRow("a refused peer that leaves with its answer") << Visit::refusedPeerLeaves;
    QTest::newRow("a refused peer that stays") << Visit::refusedPeerStays;
}

void ControlConnectionsTest::heldUntilTheClientGoes() {
    QFETCH(Visit, visit);
    const ConsoleCapture console;
    Served served;
    QVERIFY(served.listen());
    ControlServer& control = *served.control;

    switch (visit) {
    case Visit::hangsUpDuringStatus: {
        auto client = connectClient(served.socketPath, requestLine(ControlCommand::status));
        QVERIFY(client);
        QTRY_COMPARE(control.connectionCount(), 1);
        QTest::qWait(200); // its request read, its checks under way
        client.reset();
        QTRY_VERIFY(served.holdsNothing());
        // When the checks would have ended.
        QTest::qWait(kChecksMs);
        break;
    }
    case Visit::hangsUpDuringFix: {
        QSignalSpy fixed(served.manager.fixRunner(), &FixRunner::finished);
        auto client = connectClient(served.socketPath, requestLine(ControlCommand::fix, kHeldFix));
        QVERIFY(client);
        QTRY_VERIFY(served.fixes->holding());
        client.reset();
        QTRY_VERIFY(served.holdsNothing());
        // The result comes to nobody.
        served.fixes->finish();
        QTRY_COMPARE(fixed.count(), 1);
        // The runner is free for the next client, who gets its answer.
        client = connectClient(served.socketPath, requestLine(ControlCommand::fix, kHeldFix));
        QVERIFY(client);
        QTRY_VERIFY(served.fixes->holding());
        served.fixes->finish();
        QVERIFY(firstReply(*client).startsWith("ok "));
        client.reset();
        QTRY_VERIFY(served.holdsNothing());
        break;
    }
    case Visit::manyOpenAndClose: {
        // Some leave before their reply, some after it, some say nothing.
        std::vector<std::unique_ptr<QLocalSocket>> readers;
        for (int i = 0; i < kClientsOfEachKind; ++i) {
            auto early = connectClient(served.socketPath, requestLine(ControlCommand::server));
            QVERIFY(early);
            auto silent = connectClient(served.socketPath, {});
            QVERIFY(silent);
            readers.push_back(
                connectClient(served.socketPath, requestLine(ControlCommand::server)));
            QVERIFY(readers.back());
        }
        QVERIFY(control.connectionCount() > 0);
        for (const auto& reader : readers)
            QVERIFY(firstReply(*reader).startsWith("ok "));
        readers.clear();
        QTRY_VERIFY(served.holdsNothing());
        break;
    }
    case Visit::refusedPeerLeaves:
    case Visit::refusedPeerStays: {
        if (::geteuid() != 0)
            QSKIP("needs root to connect as another user");
        // The other user may reach the socket; its credentials still count.
        QVERIFY(QFile::setPermissions(served.world.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                               QFile::ExeOwner | QFile::ExeGroup |
                                                               QFile::ExeOther));
        QVERIFY(QFile::setPermissions(served.socketPath, QFile::ReadOwner | QFile::WriteOwner |
                                                             QFile::ReadOther | QFile::WriteOther));
        const bool stays = visit == Visit::refusedPeerStays;
        const QByteArray read =
            askAsOtherUser(served.socketPath, requestLine(ControlCommand::stop), stays);
        QCOMPARE(read, errorLine(ControlTexts::replyForeignUser(kOtherUser)));
        QVERIFY(console.contains(ControlTexts::consoleRefusedPeer(kOtherUser)));
        QTRY_VERIFY(served.holdsNothing());
        break;
    }
    }

    // The server serves on.
    auto next = connectClient(served.socketPath, requestLine(ControlCommand::server));
    QVERIFY(next);
    QVERIFY(firstReply(*next).startsWith("ok "));
}

void ControlConnectionsTest::serverGoesWithClientsOpen() {
    const ConsoleCapture console;
    Served served;
    QVERIFY(served.listen());
    QSignalSpy fixed(served.manager.fixRunner(), &FixRunner::finished);
    auto checking = connectClient(served.socketPath, requestLine(ControlCommand::status));
    auto fixing = connectClient(served.socketPath, requestLine(ControlCommand::fix, kHeldFix));
    auto following = connectClient(served.socketPath, requestLine(ControlCommand::follow));
    auto idle = connectClient(served.socketPath, {});
    QVERIFY(checking && fixing && following && idle);
    QTRY_COMPARE(served.control->connectionCount(), 4);
    QTRY_VERIFY(served.fixes->holding());
    QVERIFY(firstReply(*following).startsWith("ok "));

    served.control.reset();
    // Every client sees its end.
    for (QLocalSocket* client : {checking.get(), fixing.get(), following.get(), idle.get()})
        QTRY_COMPARE(client->state(), QLocalSocket::UnconnectedState);
    // What the connections waited for comes to nobody.
    served.fixes->finish();
    QTRY_COMPARE(fixed.count(), 1);
    served.manager.startServer();
    QTest::qWait(kChecksMs);
    served.manager.stopServer();
    QTRY_VERIFY(!served.manager.isRunning());
}

QTEST_GUILESS_MAIN(ControlConnectionsTest)
#include "tst_controlconnections.moc"
