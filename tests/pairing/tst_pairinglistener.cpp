// The listener over real loopback sockets: framing across segments, the
// size limit, the idle limit, the connection cap, concurrency, the wrong-code
// lock-out and a whole pairing through the supervisor.
#include "PairingTestClient.h"

#include "diagnostics/StalledListener.h"

#include "core/CoreTexts.h"
#include "core/PairingSession.h"
#include "diagnostics/StatusReport.h"
#include "pairing/NetworkText.h"
#include "pairing/PairingConnection.h"
#include "pairing/PairingListener.h"
#include "pairing/PairingTexts.h"
#include "server/ServerManager.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {
// Held without a line feed: the pairing test looks for it in the key file between two line feeds,
// and others count how often it occurs there.
const QByteArray kKey =
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGRlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKD phone";

// Content-Length is the exact size of the key, so the listener can tell when the body is complete.
// The device name goes in unescaped, which lets a test send control bytes through it.
QByteArray pairRequest(const QString& code, const QByteArray& device = "Test Phone") {
    return "POST /pair?token=" + code.toUtf8() + " HTTP/1.1\r\nX-Device-Name: " + device +
           "\r\nContent-Length: " + QByteArray::number(kKey.size()) + "\r\n\r\n" + kKey;
}

// The n-th of the test's stand-in hosts on the loopback network.
QHostAddress host(int n) {
    return QHostAddress(QHostAddress(QStringLiteral("127.0.0.10")).toIPv4Address() + quint32(n));
}

// Neighbours on IPv6: "X<n>" is the n-th address of one /64, "Z<n>" of the
// next one. They exist only in a network namespace of the test's own.
constexpr int kIpv6Neighbours = 12;
QHostAddress ipv6Neighbour(const QString& name) {
    const QString net =
        name.startsWith(u'X') ? QStringLiteral("2001:db8:1:2::") : QStringLiteral("2001:db8:1:3::");
    return QHostAddress(net + QString::number(name.mid(1).toInt(), 16));
}

bool isIpv6Neighbour(const QString& name) {
    return name.startsWith(u'X') || name.startsWith(u'Z');
}

// Runs `testFunction` (with its row) again in a network namespace whose
// loopback link holds the IPv6 neighbours; its exit status (0 when it
// passed), or -1 when no namespace can be made here.
int runAmongIpv6Neighbours(const QString& testFunction) {
    QStringList add;
    for (int n = 1; n <= kIpv6Neighbours; ++n) {
        for (const char* net : {"X", "Z"})
            add << QStringLiteral("ip -6 addr add %1/64 dev lo nodad")
                       .arg(ipv6Neighbour(QLatin1String(net) + QString::number(n)).toString());
    }
    const QString script = QStringLiteral("ip link set lo up && ") +
                           add.join(QStringLiteral(" && ")) +
                           QStringLiteral(" && exec \"$0\" \"$1\"");
    // A user namespace where the kernel allows one, else root's own.
    QStringList flags;
    for (const QStringList& tried : {QStringList{QStringLiteral("-r"), QStringLiteral("-n")},
                                     QStringList{QStringLiteral("-n")}}) {
        QProcess probe;
        probe.start(QStringLiteral("unshare"), tried + QStringList{QStringLiteral("true")});
        if (probe.waitForFinished(10'000) && probe.exitStatus() == QProcess::NormalExit &&
            probe.exitCode() == 0) {
            flags = tried;
            break;
        }
    }
    if (flags.isEmpty())
        return -1;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARVIK_TEST_OWN_NAMESPACE"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QStringLiteral("unshare"),
                flags + QStringList{QStringLiteral("sh"), QStringLiteral("-c"), script,
                                    QCoreApplication::applicationFilePath(), testFunction});
    if (!child.waitForFinished(120'000) || child.exitStatus() != QProcess::NormalExit)
        return 255;
    return child.exitCode();
}

// Without a line end indexOf gives -1 and left(-1) is empty, so an empty or cut answer never
// compares equal to an expected status line.
QByteArray statusLine(const QByteArray& response) {
    return response.left(response.indexOf("\r\n"));
}

QByteArray bodyOf(const QByteArray& response) {
    // The first blank line ends the headers, and its four bytes are skipped. An answer without one
    // gives an empty body, the same as an answer whose body is empty.
    const qsizetype end = response.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : response.mid(end + 4);
}

// Reads the resident memory of the test process, where the listener runs too, from Linux's procfs.
// Gives -1 where the file or its VmRSS line is missing.
qint64 residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The line reads like "VmRSS:   12345 kB": mid(6) drops the label, trimming drops the
        // padding, and the first word left is the number.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// A blocking client on its own thread, so a large upload can stall on a
// full socket buffer without stalling the listener's event loop.
// `halfClose` shuts the sending side once the request is out.
QByteArray blockingExchange(quint16 port, const QByteArray& request, bool halfClose = false) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A listener that never closes fails the test instead of hanging it.
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    QByteArray answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        qsizetype sent = 0;
        while (sent < request.size()) {
            const ssize_t n =
                ::send(fd, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                break; // the listener closed before taking it all
            sent += n;
        }
        if (halfClose)
            ::shutdown(fd, SHUT_WR);
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            answer.append(buffer, n);
    }
    ::close(fd);
    return answer;
}

// A phone that connects and sends `request` at once from a socket of the
// test's own, before the listener's event loop runs again: the request
// waits whole in the backlog. The descriptor, or -1.
int askAtOnce(quint16 port, const QByteArray& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What the listener sent on `fd` once it closed the connection, read while
// the event loop runs; nothing when it reset it or kept it open past
// `timeoutMs`. Closes `fd`.
std::optional<QByteArray> answerOnceClosed(int fd, int timeoutMs) {
    QByteArray answer;
    ssize_t n = -1;
    const bool ended = QTest::qWaitFor(
        [&] {
            std::array<char, 4096> buffer{};
            while ((n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT)) > 0)
                answer.append(buffer.data(), n);
            return n == 0 || errno != EAGAIN;
        },
        timeoutMs);
    ::close(fd);
    if (!ended || n != 0)
        return std::nullopt;
    return answer;
}
} // namespace

namespace {
// The connections closed without a whole request, summed over the count
// lines: to make room, and idle.
QPair<int, int> closedCounts(const QStringList& lines) {
    // Tied to the wording of the listener's count line: the first number is the connections closed
    // to make room, the second those closed for waiting too long. If the wording changes, the sums
    // silently stay at zero.
    static const QRegularExpression count(
        QStringLiteral("that sent no whole request: (\\d+) to make room for newer ones, (\\d+) "
                       "after waiting"));
    // The listener may spread its counts over several lines, so they are added up: lines with 2
    // and 0, then 1 and 0, give (3, 0).
    QPair<int, int> sum{0, 0};
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = count.match(line);
        if (match.hasMatch()) {
            sum.first += match.captured(1).toInt();
            sum.second += match.captured(2).toInt();
        }
    }
    return sum;
}

// An idle client that connects again each time it is closed, as a crowd
// holding the listener's room would.
class ReopeningClient : public QObject {
public:
    // The handler is connected before the first open, so no close goes uncounted. It runs in the
    // test's own event loop, so the client comes back only while the test waits for something.
    explicit ReopeningClient(quint16 port)
        : m_port(port) {
        connect(&m_socket, &QTcpSocket::disconnected, this, [this] {
            ++m_reopened;
            // Reopening waits for the next turn of the event loop, because the socket is still
            // busy reporting its disconnect when this handler runs. With this object as the
            // timer's context, a destroyed client is not opened again.
            QTimer::singleShot(0, this, [this] { open(); });
        });
        open();
    }
    // Counts the closes of an established connection, so it is 0 for a client that was never
    // pushed out.
    int reopened() const { return m_reopened; }

private:
    void open() {
        // Clears whatever the last connection left behind, so connectToHost starts from an
        // unconnected socket.
        m_socket.abort();
        m_socket.connectToHost(QHostAddress::LocalHost, m_port);
    }

    QTcpSocket m_socket;
    quint16 m_port;
    int m_reopened = 0;
};
// Keeps every offered key, as a session that stores it would say.
struct KeptOffers : KeyOfferHandler {
    QList<KeyOffer> offers;
    bool storeOfferedKey(const KeyOffer& offer) override {
        offers.append(offer);
        return true;
    }
};
} // namespace

class TestPairingListener : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void statusIsAnsweredWithTheReport();
    void consoleLines();
    void requestSplitAcrossWrites();
    void listenerWithNoKeeperStoresNoKey();
    void peerClosingEarlyIsAnsweredWithWhatArrived();
    void emptyConnectionIsCancelled();
    void megabyteBodyIsReadOnlyToTheLimit();
    void idleConnectionIsClosedAfterTenSeconds();
    void heldCrowdDoesNotStarveAStatusRequest();
    void crowdThatReopensDoesNotLockThePhoneOut();
    void fullOfWholeRequestsNewcomersWaitInTheBacklog();
    void sharedRunStartsAfterTheRequest();
    void simultaneousClientsAreBothAnswered();
    void answersKnownAtOnceFollowTheMachine();
    void burstAnsweredAtOnceIsAnsweredWhole();
    void requestsReadInOnePassShareOneRun();
    void secondRequestOnTheConnectionGetsNothing();
    void requestAfterStopGetsNoAnswer();
    void portTakenIsOnlyLogged();
    void answersOverIpv4AndIpv6();

    void eleventhWrongCodeFindsPairingOff();
    void lockOutThatStopsTheServerMidRequest();
    void pairingInstallsTheKeyAndDropsTheListener();
    void pairingModeBringsTheListenerBack();
    void statusInHandIsAnsweredWhenTheServerStops();
    void backlogBeyondTheLimitIsAnsweredAtStop();
    void keyThatCannotBeSavedIsNoSuccess();
    void secondPhoneWithTheRightCodeIsAnsweredNotReset();

    // Qt Test calls a function with the _data ending first and then runs the function of the same
    // name once for each row it added.
    void guessLimit_data();
    void guessLimit();
    void guessLimitPerHost_data();
    void guessLimitPerHost();
    void hostileRequestLineAndDeviceName();
    void halfClosedClientIsAnswered_data();
    void halfClosedClientIsAnswered();

private:
    std::unique_ptr<TestWorld> m_world;
    std::unique_ptr<ServerManager> m_manager;
    std::unique_ptr<PairingListener> m_listener;
    std::unique_ptr<ConsoleCapture> m_console;
    KeptOffers m_keys;

    quint16 startListener() { return startListener(m_manager->pairingSession()->listenerInputs()); }
    quint16 startListener(const PairingListenerInputs& inputs) {
        m_listener = std::make_unique<PairingListener>(inputs);
        m_listener->setKeyOfferHandler(&m_keys);
        m_listener->start(0);
        return m_listener->boundPort();
    }
    // A listener that holds `maxConnections` at most, and whose every run
    // of the checks waits the probe's whole limit for `stalled`: status
    // requests stay in hand that long.
    quint16 startHeldListener(const StalledListener& stalled, int maxConnections) {
        PairingListenerInputs inputs = m_manager->pairingSession()->listenerInputs();
        inputs.maxConnections = maxConnections;
        inputs.diagnostics.sshProbePort = stalled.port();
        inputs.diagnostics.sshProbeTimeoutMs = 400;
        return startListener(inputs);
    }
    // A supervisor whose server (the stand-in) runs, with its listener up.
    quint16 startServer() {
        m_manager->startServer();
        // The launch is told from the event loop.
        if (!QTest::qWaitFor([&] { return m_manager->isRunning(); }, 5000) ||
            !m_manager->pairingSession()->listener())
            return 0;
        return m_manager->pairingSession()->listener()->boundPort();
    }
};

void TestPairingListener::init() {
    m_keys.offers.clear();
    m_console = std::make_unique<ConsoleCapture>();
    m_world = std::make_unique<TestWorld>();
    QVERIFY(m_world->isValid());
    m_manager = std::make_unique<ServerManager>(m_world->config());
}

void TestPairingListener::cleanup() {
    if (m_listener)
        m_listener->stop();
    m_listener.reset();
    if (m_manager)
        m_manager->stopServer();
    m_manager.reset();
    m_world.reset();
    m_console.reset();
}

void TestPairingListener::statusIsAnsweredWithTheReport() {
    const quint16 port = startListener();
    QVERIFY(port != 0);
    for (const QByteArray& request :
         {QByteArray("GET /status HTTP/1.1\r\n\r\n"),
          QByteArray("GET /status?v=2 HTTP/1.1\r\nHost: mac\r\nUser-Agent: Tarvik\r\n\r\n")}) {
        const QByteArray response = exchange(port, request);
        QCOMPARE(statusLine(response), QByteArray("HTTP/1.1 200 OK"));
        const QByteArray json = bodyOf(response);
        QVERIFY(
            response.contains("\r\nContent-Type: application/json\r\nContent-Length: " +
                              QByteArray::number(json.size()) +
                              "\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n"));
        const std::optional<StatusResponse> report = decodeStatusResponse(json);
        QVERIFY2(report, json.constData());
        QCOMPARE(report->diagnostics.size(), 6);
        // The port given to start, as the phone is told.
        QCOMPARE(report->pairingPort, 0);
    }
    QCOMPARE(statusLine(exchange(port, "HEAD /status HTTP/1.1\r\n\r\n")),
             QByteArray("HTTP/1.1 404 Not Found"));
    // Answered connections go: none piles up over a day of polls.
    QTRY_COMPARE(m_listener->findChildren<PairingConnection*>().size(), 0);
}

void TestPairingListener::consoleLines() {
    const quint16 port = startListener();
    QVERIFY(m_console->contains(PairingTexts::started(0)));
    QCOMPARE(m_console->lines().indexOf(PairingTexts::stateReady()),
             m_console->lines().indexOf(PairingTexts::started(0)) + 1);
    m_manager->pairingSession()->startPairing();
    const QString code = m_manager->pairingSession()->pairingCode();
    exchange(port, "POST /pair?token=" + code.toUtf8() + "&x=1 HTTP/1.1\r\n\r\n");
    const QStringList lines = m_console->lines();
    QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("[PairingListener] New connection from 127.0.0.1:"));
    }));
    QVERIFY(m_console->contains(PairingTexts::connectionReady()));
    QVERIFY(m_console->contains(QStringLiteral(
        "[PairingListener] Received request: POST /pair?token=&x=1 HTTP/1.1\\r\\n\\r\\n...")));
    for (const QString& line : lines)
        QVERIFY2(!line.contains(code), qPrintable(line));
}

void TestPairingListener::requestSplitAcrossWrites() {
    const quint16 port = startListener();
    m_manager->pairingSession()->startPairing();
    const QByteArray request = pairRequest(m_manager->pairingSession()->pairingCode());
    const qsizetype third = request.size() / 3;
    PairingTestClient client(
        port, {request.left(third), request.mid(third, third), request.mid(2 * third)}, 300);
    QVERIFY(client.waitClosed());
    QCOMPARE(bodyOf(client.received()), QByteArray("Paired Successfully"));
    QVERIFY(client.closedAfterMs() >= 550);
    QCOMPARE(m_keys.offers.size(), 1);
    QCOMPARE(m_keys.offers.first().deviceName, QStringLiteral("Test Phone"));

    // Without Content-Length the end of the headers ends the request.
    PairingTestClient status(port, {"GET /sta", "tus HTTP/1.1\r\n", "\r\n"}, 200);
    QVERIFY(status.waitClosed());
    QCOMPARE(statusLine(status.received()), QByteArray("HTTP/1.1 200 OK"));
}

void TestPairingListener::listenerWithNoKeeperStoresNoKey() {
    const quint16 port = startListener();
    m_listener->setKeyOfferHandler(nullptr);
    m_manager->pairingSession()->startPairing();
    const QByteArray answer =
        exchange(port, pairRequest(m_manager->pairingSession()->pairingCode()));
    QCOMPARE(statusLine(answer), QByteArray("HTTP/1.1 500 Internal Server Error"));
    QCOMPARE(bodyOf(answer), QByteArray("Failed to save key"));
    QVERIFY(!m_console->contains(QStringLiteral("Pairing Success! Device: Test Phone")));
}

void TestPairingListener::peerClosingEarlyIsAnsweredWithWhatArrived() {
    const quint16 port = startListener();
    m_manager->pairingSession()->startPairing();
    // Promises a body it never sends; closing its side ends the wait.
    const QByteArray partial =
        "POST /pair?token=" + m_manager->pairingSession()->pairingCode().toUtf8() +
        " HTTP/1.1\r\nContent-Length: 500\r\n\r\n" + kKey;
    QByteArray answer;
    std::atomic<bool> done = false;
    std::jthread peer([&] {
        answer = blockingExchange(port, partial, true);
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(m_console->contains(QStringLiteral("Pairing Success! Device: iPhone")),
                             5000);
    QTRY_VERIFY_WITH_TIMEOUT(done, 12'000);
    peer.join();
    // The half-closed peer still gets its answer.
    QCOMPARE(bodyOf(answer), QByteArray("Paired Successfully"));
    QTRY_COMPARE(m_listener->connectionsInProgress(), 0);
}

void TestPairingListener::emptyConnectionIsCancelled() {
    const quint16 port = startListener();
    {
        // The block ends the socket's life, which closes the connection before a byte was sent.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(socket.waitForConnected(2000));
        // Waits until the listener has taken the connection; otherwise the socket could be gone
        // before there is anything to cancel.
        QTRY_COMPARE(m_listener->connectionsInProgress(), 1);
    }
    QTRY_VERIFY(m_console->contains(PairingTexts::noData()));
    QTRY_COMPARE(m_listener->connectionsInProgress(), 0);

    // Bytes that are not UTF-8 count as no data.
    exchange(port, "GET /status \xff\xfe HTTP/1.1\r\n\r\n");
    // One line from the connection closed empty and one from the request with invalid bytes.
    QCOMPARE(m_console->lines().count(PairingTexts::noData()), 2);
}

void TestPairingListener::megabyteBodyIsReadOnlyToTheLimit() {
    const quint16 port = startListener();
    m_manager->pairingSession()->startPairing();
    const QByteArray head =
        "POST /pair?token=" + m_manager->pairingSession()->pairingCode().toUtf8() +
        " HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n";
    const QByteArray request = head + QByteArray(1 << 20, 'A');
    const qint64 before = residentKiB();
    QByteArray answer;
    std::jthread peer([&] { answer = blockingExchange(port, request); });
    const QString shown =
        QStringLiteral("POST /pair?token= HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(
        m_console->contains(PairingTexts::receivedRequest(
            escapeControlCharacters(shown + QString(100 - shown.size(), u'A')))),
        5000);
    QTRY_COMPARE(m_listener->connectionsInProgress(), 0);
    peer.join();
    // Handled from its first 4096 bytes: a body of "A"s is no key.
    QCOMPARE(bodyOf(answer), QByteArray("Invalid Key Format"));
    const qint64 after = residentKiB();
    QVERIFY2(after - before < 512,
             qPrintable(QStringLiteral("grew by %1 KiB").arg(after - before)));
}

void TestPairingListener::idleConnectionIsClosedAfterTenSeconds() {
    const quint16 port = startListener();
    // Sends nothing at all, while the next client sends a first line and then stops. The limit
    // must end both, so a few early bytes do not keep a connection open.
    PairingTestClient idle(port);
    PairingTestClient slow(port, {"GET /status HTTP/1.1\r\n"}); // never ends its headers
    QVERIFY(idle.waitClosed(15'000));
    // Both were opened together, so once the first is closed the second needs only a little more
    // time.
    QVERIFY(slow.waitClosed(5'000));
    // The window of 9.5 to 12 seconds allows for timer slack around the ten seconds.
    QVERIFY2(idle.closedAfterMs() >= 9'500, qPrintable(QString::number(idle.closedAfterMs())));
    QVERIFY(idle.closedAfterMs() < 12'000);
    QVERIFY(idle.received().isEmpty());
    QVERIFY(slow.received().isEmpty());
    // Counted on one line, not a line each; nothing else about them.
    QTRY_COMPARE(closedCounts(m_console->lines()), qMakePair(0, 2));
    // Filtering the listener's lines once more must change nothing: each is a count line, and
    // neither client got a "New connection" line.
    const QStringList own = m_console->lines().filter(QStringLiteral("[PairingListener] "));
    QCOMPARE(own.filter(QStringLiteral("that sent no whole request: ")), own);
}

void TestPairingListener::heldCrowdDoesNotStarveAStatusRequest() {
    // A probe that waits keeps each phone's connection in hand until all
    // three have come; one answered at once would leave room for the next.
    StalledListener stalled;
    QVERIFY(stalled.isValid());
    const quint16 port = startHeldListener(stalled, 8);
    QCOMPARE(m_listener->maxConnections(), 8);
    std::vector<std::unique_ptr<PairingTestClient>> crowd;
    for (int i = 0; i < 8; ++i) {
        crowd.push_back(std::make_unique<PairingTestClient>(port));
        // Accepted in this order, so the first is the oldest.
        QTRY_COMPARE(m_listener->connectionsInProgress(), i + 1);
    }
    // A full listener closes the oldest idle connection for each newcomer.
    std::vector<std::unique_ptr<PairingTestClient>> phones;
    for (int i = 0; i < 3; ++i)
        phones.push_back(std::make_unique<PairingTestClient>(
            port, QList<QByteArray>{"GET /status HTTP/1.1\r\n\r\n"}));
    for (const auto& phone : phones) {
        QVERIFY(phone->waitClosed(3000));
        QCOMPARE(statusLine(phone->received()), QByteArray("HTTP/1.1 200 OK"));
    }
    for (size_t i = 0; i < 3; ++i) {
        QVERIFY(crowd[i]->waitClosed(1000));
        QVERIFY(crowd[i]->received().isEmpty());
    }
    for (size_t i = 3; i < crowd.size(); ++i)
        QVERIFY(crowd[i]->isConnected());
    // The closed ones are counted, not logged one by one.
    QTRY_COMPARE(closedCounts(m_console->lines()), qMakePair(3, 0));
    QCOMPARE(
        m_console->lines().filter(QStringLiteral("[PairingListener] New connection from")).size(),
        3);
}

void TestPairingListener::crowdThatReopensDoesNotLockThePhoneOut() {
    PairingListenerInputs inputs = m_manager->pairingSession()->listenerInputs();
    inputs.maxConnections = 6;
    const quint16 port = startListener(inputs);
    // Ten idle connections from the phone's own address, each reopened as
    // soon as it is closed: more than the listener holds.
    std::vector<std::unique_ptr<ReopeningClient>> crowd;
    // With ten clients for six places, some member is always being pushed out or coming back, and
    // each return is a newcomer that pushes out another.
    for (int i = 0; i < 10; ++i)
        crowd.push_back(std::make_unique<ReopeningClient>(port));
    QTRY_COMPARE(m_listener->connectionsInProgress(), 6);
    QElapsedTimer clock;
    clock.start();
    for (int poll = 0; poll < 6; ++poll) {
        // A new connection for each poll, so the phone has to win a place again every time.
        PairingTestClient phone(port, {"GET /status HTTP/1.1\r\n\r\n"});
        QVERIFY(phone.waitClosed(3000));
        QCOMPARE(statusLine(phone.received()), QByteArray("HTTP/1.1 200 OK"));
        // Far below the ten second idle limit, so the phone cannot have got its place by waiting
        // for an idle client to time out.
        QVERIFY2(phone.closedAfterMs() < 1000, qPrintable(QString::number(phone.closedAfterMs())));
        QTest::qWait(250); // a phone polling a few times a second
    }
    int reopened = 0;
    for (const auto& member : crowd)
        reopened += member->reopened();
    // If nobody was ever pushed out, the polls above would have met no competition and proved
    // nothing.
    QVERIFY(reopened > 0);
    // At most one count line a second, however often the crowd came back.
    const qsizetype reports =
        m_console->lines().filter(QStringLiteral("that sent no whole request: ")).size();
    // Whole seconds passed, plus one for the line that may come at once: after 2400 ms at most
    // three lines are allowed.
    QVERIFY2(reports <= clock.elapsed() / 1000 + 1, qPrintable(QString::number(reports)));
}

void TestPairingListener::fullOfWholeRequestsNewcomersWaitInTheBacklog() {
    // Every check run takes its full probe limit: the requests pile up.
    StalledListener stalled;
    QVERIFY(stalled.isValid());
    const quint16 port = startHeldListener(stalled, 4);
    const auto received = [this] {
        return m_console->lines()
            .filter(QStringLiteral("[PairingListener] Received request"))
            .size();
    };
    std::vector<std::unique_ptr<PairingTestClient>> clients;
    for (int i = 0; i < 4; ++i)
        clients.push_back(std::make_unique<PairingTestClient>(
            port, QList<QByteArray>{"GET /status HTTP/1.1\r\n\r\n"}));
    QTRY_COMPARE(received(), 4);
    // The room is full of whole requests waiting for their answer.
    for (int i = 0; i < 3; ++i)
        clients.push_back(std::make_unique<PairingTestClient>(
            port, QList<QByteArray>{"GET /status HTTP/1.1\r\n\r\n"}));
    QTest::qWait(100);
    QCOMPARE(m_listener->connectionsInProgress(), 4);
    QCOMPARE(received(), 4);
    for (const auto& client : clients) {
        QVERIFY(client->waitClosed(8000));
        QCOMPARE(statusLine(client->received()), QByteArray("HTTP/1.1 200 OK"));
    }
    // Nobody with a whole request was closed to make room, and the seven
    // shared runs instead of starting one each.
    QVERIFY(!m_console->lines().join(u'\n').contains(QStringLiteral("that sent no whole")));
    QVERIFY2(m_listener->statusRunsStarted() < 7,
             qPrintable(QString::number(m_listener->statusRunsStarted())));
}

void TestPairingListener::sharedRunStartsAfterTheRequest() {
    StalledListener stalled;
    QVERIFY(stalled.isValid());
    PairingListenerInputs inputs = m_manager->pairingSession()->listenerInputs();
    inputs.diagnostics.sshProbePort = stalled.port();
    // Long enough for the folder and the twenty later requests to arrive while the first run is
    // still going.
    inputs.diagnostics.sshProbeTimeoutMs = 600;
    const quint16 port = startListener(inputs);
    // value(1) gives an empty entry when the report is too short, so a wrong report makes this
    // false instead of reading past the end of the list.
    const auto sshDirPassed = [](const QByteArray& response) {
        const std::optional<StatusResponse> report = decodeStatusResponse(bodyOf(response));
        return report && report->diagnostics.value(1).id == QStringLiteral("ssh_dir") &&
               report->diagnostics.value(1).passed;
    };
    // The first run sees no ~/.ssh; the folder appears while it waits.
    PairingTestClient first(port, {"GET /status HTTP/1.1\r\n\r\n"});
    // The first run has to be under way before anything changes, or it might see the new folder as
    // well.
    QTRY_COMPARE(m_listener->statusRunsStarted(), 1);
    // Gives the run time to look for the folder before it is created.
    QTest::qWait(50);
    QVERIFY(QDir().mkpath(m_world->home() + QStringLiteral("/.ssh")));
    // Sets access for the owner alone, because the permissions mkpath gives depend on the umask of
    // whoever runs the test.
    QVERIFY(QFile::setPermissions(m_world->home() + QStringLiteral("/.ssh"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    std::vector<std::unique_ptr<PairingTestClient>> later;
    for (int i = 0; i < 20; ++i)
        later.push_back(std::make_unique<PairingTestClient>(
            port, QList<QByteArray>{"GET /status HTTP/1.1\r\n\r\n"}));
    QVERIFY(first.waitClosed(5000));
    // The first answer must show the state from before the folder existed, which proves that its
    // run really looked too early for the others.
    QVERIFY(!sshDirPassed(first.received()));
    // The twenty came during the first run: one more run answers them all,
    // and it looked after they had asked.
    for (const auto& client : later) {
        QVERIFY(client->waitClosed(5000));
        QVERIFY(sshDirPassed(client->received()));
    }
    // One run for the first client and one for the twenty. Joining the run already going would
    // give 1 and a stale report; a run for each would give 21.
    QCOMPARE(m_listener->statusRunsStarted(), 2);
}

void TestPairingListener::simultaneousClientsAreBothAnswered() {
    const quint16 port = startListener();
    PairingTestClient first(port, {"GET /status HTTP/1.1\r\n\r\n"});
    PairingTestClient second(port, {"GET /status HTTP/1.1\r\n\r\n"});
    QVERIFY(first.waitClosed(8000));
    QVERIFY(second.waitClosed(8000));
    QCOMPARE(statusLine(first.received()), QByteArray("HTTP/1.1 200 OK"));
    QCOMPARE(statusLine(second.received()), QByteArray("HTTP/1.1 200 OK"));
    // Answered side by side, not one after the other.
    QVERIFY(std::abs(first.closedAfterMs() - second.closedAfterMs()) < 1000);
}

void TestPairingListener::answersKnownAtOnceFollowTheMachine() {
    // Nothing listens on the probe port: each answer is known inside the
    // pass that read its request, and each must still be this moment's.
    const quint16 port = startListener();
    const QString sshDir = m_world->home() + QStringLiteral("/.ssh");
    const auto sshDirCheck = [&] {
        const std::optional<StatusResponse> report =
            decodeStatusResponse(bodyOf(exchange(port, "GET /status HTTP/1.1\r\n\r\n")));
        return report ? report->diagnostics.value(1) : DiagnosticInfo{};
    };
    QCOMPARE(sshDirCheck().passed, false);
    QVERIFY(QDir().mkpath(sshDir));
    QVERIFY(QFile::setPermissions(sshDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QCOMPARE(sshDirCheck().passed, true);
    QCOMPARE(sshDirCheck().passed, true);
    QVERIFY(QFile::setPermissions(sshDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadOther | QFile::ExeOther));
    const DiagnosticInfo loose = sshDirCheck();
    QCOMPARE(loose.passed, false);
    QVERIFY2(loose.message && loose.message->contains(QStringLiteral("705")),
             qPrintable(loose.message.value_or(QString())));
    QCOMPARE(m_listener->statusRunsStarted(), 4);
}

void TestPairingListener::burstAnsweredAtOnceIsAnsweredWhole() {
    // Answers given inside the pass that read them close connections,
    // which lets newcomers in whose requests start runs of their own.
    const quint16 port = startListener();
    std::vector<std::unique_ptr<PairingTestClient>> phones;
    for (int i = 0; i < 40; ++i)
        phones.push_back(std::make_unique<PairingTestClient>(
            port, QList<QByteArray>{"GET /status HTTP/1.1\r\n\r\n"}));
    for (const auto& phone : phones) {
        QVERIFY(phone->waitClosed(5000));
        QCOMPARE(statusLine(phone->received()), QByteArray("HTTP/1.1 200 OK"));
        QCOMPARE(phone->received(), phones.front()->received());
    }
    // No request started more than its own run.
    QVERIFY(m_listener->statusRunsStarted() <= 40);
    QCOMPARE(m_listener->connectionsInProgress(), 0);
}

void TestPairingListener::requestsReadInOnePassShareOneRun() {
    // Twenty phones connect and ask while the event loop is busy, as under
    // a crowd: the next pass reads them all, and one run (one probe of the
    // SSH daemon, which listens here) answers every one of them.
    QTcpServer sshd;
    QVERIFY(sshd.listen(QHostAddress::LocalHost));
    PairingListenerInputs inputs = m_manager->pairingSession()->listenerInputs();
    inputs.diagnostics.sshProbePort = sshd.serverPort();
    const quint16 port = startListener(inputs);
    std::vector<int> phones;
    for (int i = 0; i < 20; ++i) {
        phones.push_back(askAtOnce(port, "GET /status HTTP/1.1\r\n\r\n"));
        QVERIFY(phones.back() >= 0);
    }
    QByteArray first;
    for (const int fd : phones) {
        const std::optional<QByteArray> answer = answerOnceClosed(fd, 5000);
        QVERIFY(answer);
        QCOMPARE(statusLine(*answer), QByteArray("HTTP/1.1 200 OK"));
        if (first.isEmpty())
            first = *answer;
        QCOMPARE(*answer, first);
    }
    const std::optional<StatusResponse> report = decodeStatusResponse(bodyOf(first));
    QVERIFY(report && report->diagnostics.value(0).passed);
    QCOMPARE(m_listener->statusRunsStarted(), 1);
}

void TestPairingListener::secondRequestOnTheConnectionGetsNothing() {
    const quint16 port = startListener();
    // Both requests travel in one write, so the second is already there when the first is
    // answered.
    const QByteArray response =
        exchange(port, "GET /nothing HTTP/1.1\r\n\r\nGET /status HTTP/1.1\r\n\r\n");
    // The whole answer is compared, so a single byte sent for the second request would fail the
    // test. "Not Found" is the 9 bytes promised.
    QCOMPARE(response, QByteArray("HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n"
                                  "Content-Length: 9\r\nConnection: close\r\n\r\nNot Found"));
}

void TestPairingListener::requestAfterStopGetsNoAnswer() {
    const quint16 port = startListener();
    // The headers are left open, so the connection is still waiting for more when the listener
    // stops.
    PairingTestClient waiting(port, {"GET /status HTTP/1.1\r\n"});
    QTRY_COMPARE(m_listener->connectionsInProgress(), 1);
    m_listener->stop();
    QVERIFY(!m_listener->isListening());
    // The listener is destroyed while its client is still connected; the client must see a close
    // and not one byte of an answer.
    m_listener.reset();
    QVERIFY(waiting.waitClosed(3000));
    QVERIFY(waiting.received().isEmpty());

    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, port);
    // A refused connection and a silent one both pass. The second wait happens only if something
    // did accept the connection.
    QVERIFY(!late.waitForConnected(1000) || !late.waitForReadyRead(500));
}

void TestPairingListener::portTakenIsOnlyLogged() {
    QTcpServer holder;
    // Holds the port on all IPv4 addresses for the whole test, so the listener's attempt to take
    // it must fail.
    QVERIFY(holder.listen(QHostAddress::Any, 0));
    PairingListener listener(m_manager->pairingSession()->listenerInputs());
    listener.start(holder.serverPort());
    // port() gives the port that was asked for even though nothing listens there; isListening()
    // tells the difference.
    QCOMPARE(listener.port(), holder.serverPort());
    QVERIFY(!listener.isListening());
    const QStringList lines = m_console->lines();
    QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("Failed to start PairingListener: "));
    }));
    QVERIFY(!m_console->contains(PairingTexts::started(holder.serverPort())));
}

void TestPairingListener::answersOverIpv4AndIpv6() {
    const quint16 port = startListener();
    QTcpSocket v6;
    v6.connectToHost(QHostAddress::LocalHostIPv6, port);
    if (!v6.waitForConnected(2000))
        QSKIP("no IPv6 loopback on this machine");
    v6.write("GET / HTTP/1.1\r\n\r\n");
    // The listener closes after its answer, so the unconnected state means that everything has
    // arrived. The socket keeps the received bytes readable after the close.
    QTRY_VERIFY(v6.state() == QAbstractSocket::UnconnectedState);
    QCOMPARE(statusLine(v6.readAll()), QByteArray("HTTP/1.1 404 Not Found"));
    // An IPv6 address stands in brackets, which keeps its colons apart from the one before the
    // port.
    QVERIFY(m_console->lines().join(u'\n').contains(
        QStringLiteral("[PairingListener] New connection from [::1]:")));
    // The same listener on the same port must also take IPv4.
    QCOMPARE(statusLine(exchange(port, "GET / HTTP/1.1\r\n\r\n")),
             QByteArray("HTTP/1.1 404 Not Found"));
}

void TestPairingListener::eleventhWrongCodeFindsPairingOff() {
    const quint16 port = startServer();
    QVERIFY(port != 0);
    m_manager->pairingSession()->startPairing();
    const QString code = m_manager->pairingSession()->pairingCode();
    const QString wrong =
        code == QStringLiteral("000000") ? QStringLiteral("000001") : QStringLiteral("000000");
    // Three from each host: the most one host may offer.
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(bodyOf(exchange(port, pairRequest(wrong), host(i / 3))),
                 QByteArray("Invalid Token"));
    }
    QVERIFY(!m_manager->pairingSession()->isPairing());
    QVERIFY(m_manager->logs().endsWith(CoreTexts::logPairingLockedOut(10)));
    QVERIFY(m_manager->logs().contains(
        QStringLiteral("[TarvikMac] Pairing mode disabled after 10 wrong codes\n")));
    // Even the right code is refused now.
    QCOMPARE(statusLine(exchange(port, pairRequest(code))), QByteArray("HTTP/1.1 403 Forbidden"));

    // The next pairing session has a fresh allowance.
    // The next pairing session has a fresh allowance, for every host.
    m_manager->pairingSession()->startPairing();
    QCOMPARE(
        bodyOf(exchange(
            port, pairRequest(wrong == m_manager->pairingSession()->pairingCode() ? code : wrong),
            host(0))),
        QByteArray("Invalid Token"));
    QVERIFY(m_manager->pairingSession()->isPairing());
    m_manager->pairingSession()->stopPairing();
    m_manager->pairingSession()->startPairing(); // a new session, as every entry point starts one
    for (int i = 0; i < 9; ++i)
        exchange(port,
                 pairRequest(wrong == m_manager->pairingSession()->pairingCode() ? code : wrong),
                 host(i / 3));
    QVERIFY(m_manager->pairingSession()->isPairing());
    for (const QString& line : m_console->lines())
        QVERIFY2(!line.contains(m_manager->pairingSession()->pairingCode()), qPrintable(line));
}

void TestPairingListener::lockOutThatStopsTheServerMidRequest() {
    const quint16 port = startServer();
    QVERIFY(port != 0);
    m_manager->pairingSession()->startPairing();
    // An observer that reacts to pairing going off by stopping everything,
    // while the listener is still inside its connection's handler.
    connect(m_manager->pairingSession(), &PairingSession::isPairingChanged, this, [this] {
        if (!m_manager->pairingSession()->isPairing())
            m_manager->stopServer();
    });
    const QString wrong = m_manager->pairingSession()->pairingCode() == QStringLiteral("000000")
                              ? QStringLiteral("000001")
                              : QStringLiteral("000000");
    for (int i = 0; i < 9; ++i)
        exchange(port, pairRequest(wrong), host(i / 3));
    QCOMPARE(bodyOf(exchange(port, pairRequest(wrong), host(3))), QByteArray("Invalid Token"));
    QVERIFY(!m_manager->pairingSession()->listener());
    QVERIFY(!m_manager->isRunning());
    QTest::qWait(50); // let the retired sockets go
}

void TestPairingListener::pairingInstallsTheKeyAndDropsTheListener() {
    const quint16 port = startServer();
    QVERIFY(port != 0);
    m_manager->pairingSession()->startPairing();
    QSignalSpy paired(m_manager->pairingSession(), &PairingSession::pairingSucceeded);
    QCOMPARE(bodyOf(exchange(
                 port, pairRequest(m_manager->pairingSession()->pairingCode(), "Anna's Phone"))),
             QByteArray("Paired Successfully"));
    QTRY_COMPARE(paired.count(), 1);
    QCOMPARE(m_manager->pairingSession()->lastPairedDevice(), QStringLiteral("Anna's Phone"));
    QVERIFY(!m_manager->pairingSession()->isPairing());
    QVERIFY(!m_manager->pairingSession()->listener());
    QVERIFY(m_manager->isRunning());
    const QString logs = m_manager->logs();
    const qsizetype added = logs.indexOf(CoreTexts::logKeyAdded());
    QVERIFY(added >= 0);
    QVERIFY(logs.indexOf(CoreTexts::logPairedWith(QStringLiteral("Anna's Phone"))) > added);
    QFile keys(m_world->home() + QStringLiteral("/.ssh/authorized_keys"));
    QVERIFY(keys.open(QIODevice::ReadOnly));
    QVERIFY(keys.readAll().endsWith("\n" + kKey + "\n"));
    // Nobody listens any more.
    QTcpSocket after;
    after.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!after.waitForConnected(1000));
}

void TestPairingListener::pairingModeBringsTheListenerBack() {
    const quint16 port = startServer();
    QVERIFY(port != 0);
    m_manager->pairingSession()->startPairing();
    QCOMPARE(bodyOf(exchange(
                 port, pairRequest(m_manager->pairingSession()->pairingCode(), "First Phone"))),
             QByteArray("Paired Successfully"));
    QTRY_VERIFY(!m_manager->pairingSession()->listener());

    // A new session (the panel) or a renewed code (the setup page): either way a
    // listener comes up with its usual lines, and a second key pairs.
    const QString keyFile = m_world->home() + QStringLiteral("/.ssh/authorized_keys");
    const QList<std::function<void()>> switchOn = {
        [this] { m_manager->pairingSession()->startPairing(); },
        [this] { m_manager->pairingSession()->renewCode(); }};
    int pairings = 1;
    for (const std::function<void()>& on : switchOn) {
        QTRY_VERIFY(!m_manager->pairingSession()->listener());
        on();
        QVERIFY(m_manager->pairingSession()->isPairing());
        QVERIFY(m_manager->pairingSession()->listener());
        QVERIFY(m_manager->pairingSession()->listener()->isListening());
        QCOMPARE(m_manager->pairingSession()->listener()->boundPort(), port);
        ++pairings;
        QCOMPARE(m_console->lines().count(PairingTexts::started(port)), pairings);
        QCOMPARE(m_manager->logs().count(CoreTexts::logListenerStarted()), pairings);
        QCOMPARE(bodyOf(exchange(
                     port, pairRequest(m_manager->pairingSession()->pairingCode(), "Next Phone"))),
                 QByteArray("Paired Successfully"));
        // The same key paired again stays one entry.
        QTRY_COMPARE(m_manager->pairingSession()->lastPairedDevice(), QStringLiteral("Next Phone"));
        QCOMPARE(readAll(keyFile).count(kKey), 1);
    }
    // A listener that runs is kept; pairing mode without a server brings none.
    m_manager->pairingSession()->startPairing();
    PairingListener* running = m_manager->pairingSession()->listener();
    m_manager->pairingSession()->stopPairing();
    m_manager->pairingSession()->startPairing();
    QCOMPARE(m_manager->pairingSession()->listener(), running);
    m_manager->stopServer();
    m_manager->pairingSession()->startPairing();
    QVERIFY(m_manager->pairingSession()->isPairing());
    QVERIFY(!m_manager->pairingSession()->listener());
}

void TestPairingListener::statusInHandIsAnsweredWhenTheServerStops() {
    // A probe that never answers keeps the run under way for its timeout.
    StalledListener stalled;
    QVERIFY(stalled.isValid());
    m_manager.reset();
    m_world->mutableConfig().sshProbePort = stalled.port();
    m_world->mutableConfig().sshProbeTimeoutMs = 400;
    m_manager = std::make_unique<ServerManager>(m_world->config());
    const quint16 port = startServer();
    QVERIFY(port != 0);
    const QPointer<PairingListener> listener = m_manager->pairingSession()->listener();
    PairingTestClient phone(port, {"GET /status HTTP/1.1\r\n\r\n"});
    QTRY_COMPARE(listener->statusRunsStarted(), 1);
    m_manager->stopServer();
    QTRY_VERIFY(!m_manager->pairingSession()->listener());
    // The phone that asked before the stop is answered from that run.
    QVERIFY(phone.waitClosed(3000));
    QCOMPARE(statusLine(phone.received()), QByteArray("HTTP/1.1 200 OK"));
    // The listener goes once nothing is left to answer.
    QTRY_VERIFY(!listener);
}

void TestPairingListener::backlogBeyondTheLimitIsAnsweredAtStop() {
    // Each status request is held for the probe's limit: the room fills.
    StalledListener stalled;
    QVERIFY(stalled.isValid());
    const quint16 port = startHeldListener(stalled, 2);
    // Four whole requests in the backlog, twice what the listener holds;
    // the event loop does not run before the stop, so none is accepted.
    std::vector<int> phones;
    for (int i = 0; i < 4; ++i) {
        phones.push_back(askAtOnce(port, "GET /status HTTP/1.1\r\n\r\n"));
        QVERIFY(phones.back() >= 0);
    }
    QCOMPARE(m_listener->connectionsInProgress(), 0);
    m_listener->stop();
    // Every one is answered, room or not: none is reset with the socket.
    for (const int fd : phones) {
        const std::optional<QByteArray> answer = answerOnceClosed(fd, 5000);
        QVERIFY(answer);
        QCOMPARE(statusLine(*answer), QByteArray("HTTP/1.1 200 OK"));
    }
}

void TestPairingListener::keyThatCannotBeSavedIsNoSuccess() {
    const quint16 port = startServer();
    QVERIFY(port != 0);
    const QString keyFile = m_world->home() + QStringLiteral("/.ssh/authorized_keys");
    QVERIFY(QDir().mkpath(keyFile)); // a folder where the file belongs
    m_manager->pairingSession()->startPairing();
    QSignalSpy paired(m_manager->pairingSession(), &PairingSession::pairingSucceeded);
    QCOMPARE(exchange(port, pairRequest(m_manager->pairingSession()->pairingCode())),
             QByteArray("HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain\r\n"
                        "Content-Length: 18\r\nConnection: close\r\n\r\nFailed to save key"));
    QTest::qWait(50);
    QCOMPARE(paired.count(), 0);
    QVERIFY(m_manager->logs().endsWith(u'\n'));
    QVERIFY(m_manager->logs().contains(QStringLiteral("[TarvikMac] Pairing failed: ")));
    QVERIFY(!m_manager->logs().contains(QStringLiteral("[TarvikMac] Paired with")));
    QVERIFY(!m_manager->pairingSession()->hasPairedDevice());
    QVERIFY(!m_console->contains(QStringLiteral("Pairing Success! Device: Test Phone")));
    // Still pairing, still listening: the phone may simply try again.
    QVERIFY(m_manager->pairingSession()->isPairing());
    QVERIFY(m_manager->pairingSession()->listener());
    QVERIFY(QDir(keyFile).removeRecursively());
    QCOMPARE(bodyOf(exchange(port, pairRequest(m_manager->pairingSession()->pairingCode()))),
             QByteArray("Paired Successfully"));
    QTRY_COMPARE(paired.count(), 1);
}

void TestPairingListener::secondPhoneWithTheRightCodeIsAnsweredNotReset() {
    const quint16 port = startServer();
    QVERIFY(port != 0);
    const QString keyFile = m_world->home() + QStringLiteral("/.ssh/authorized_keys");
    QSignalSpy paired(m_manager->pairingSession(), &PairingSession::pairingSucceeded);
    for (int round = 1; round <= 30; ++round) {
        m_manager->pairingSession()->startPairing();
        QVERIFY(m_manager->pairingSession()->listener());
        const QByteArray request = pairRequest(m_manager->pairingSession()->pairingCode());
        // Both connected before either asks, so neither can find the port
        // closed.
        std::array<int, 2> fds{};
        for (int& fd : fds) {
            fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            timeval limit{10, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            QCOMPARE(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        }
        // Both requests sent before the event loop runs again: whichever
        // it reads first pairs, and the other's is already here.
        for (const int fd : fds)
            QCOMPARE(::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL),
                     ssize_t(request.size()));
        std::array<QByteArray, 2> answers;
        std::array<bool, 2> reset{};
        std::atomic<int> done{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> phones;
        for (size_t i = 0; i < fds.size(); ++i) {
            phones.emplace_back([&, i] {
                while (!go)
                    std::this_thread::yield();
                char buffer[4096];
                ssize_t n = 0;
                while ((n = ::recv(fds[i], buffer, sizeof buffer, 0)) > 0)
                    answers[i].append(buffer, n);
                reset[i] = n < 0;
                ::close(fds[i]);
                ++done;
            });
        }
        go = true;
        QTRY_COMPARE_WITH_TIMEOUT(done.load(), 2, 12'000);
        for (std::thread& phone : phones)
            phone.join();
        QVERIFY2(!reset[0] && !reset[1], qPrintable(QString::number(round)));
        QStringList statuses = {QString::fromUtf8(statusLine(answers[0])),
                                QString::fromUtf8(statusLine(answers[1]))};
        statuses.sort();
        QCOMPARE(statuses, QStringList({QStringLiteral("HTTP/1.1 200 OK"),
                                        QStringLiteral("HTTP/1.1 403 Forbidden")}));
        const QByteArray refused =
            statusLine(answers[0]).endsWith("403 Forbidden") ? answers[0] : answers[1];
        QCOMPARE(bodyOf(refused), QByteArray("Pairing mode not active"));
        // The pairing is recorded (and pairing mode left) before the next;
        // the same key paired again stays one entry.
        QTRY_COMPARE(paired.count(), round);
        QCOMPARE(readAll(keyFile).count(kKey), 1);
    }
}

namespace {
// A request line that offers `count` codes: `special` last (or first), the
// others counting up from the one after `code`.
QByteArray crowdRequest(const QString& code, const QString& special, int count,
                        bool specialLast = true) {
    QByteArrayList tokens;
    // With count 300 the others are code + 1 to code + 299, wrapped at a million and padded to six
    // digits: after 999999 comes 000000. None of them can equal `code`, because the range is far
    // shorter than a full round.
    const int base = code.toInt();
    for (int i = 1; i < count; ++i)
        tokens += "token=" + QByteArray::number((base + i) % 1'000'000).rightJustified(6, '0');
    if (specialLast)
        tokens.append("token=" + special.toUtf8());
    else
        tokens.prepend("token=" + special.toUtf8());
    return "POST /pair?" + tokens.join('&') + " HTTP/1.1\r\n\r\n" + kKey;
}
} // namespace

void TestPairingListener::guessLimit_data() {
    // Each request is "right", "wrong" or "crowd" (299 wrong codes, then the
    // right one, in one request line).
    QTest::addColumn<QStringList>("requests");
    // One expected body for each request, at the same position in the list.
    QTest::addColumn<QList<QByteArray>>("answers");
    const QByteArray invalid = "Invalid Token";
    const QByteArray off = "Pairing mode not active";
    const QByteArray paired = "Paired Successfully";
    QTest::newRow("right code first")
        << QStringList{QStringLiteral("right")} << QList<QByteArray>{paired};
    QTest::newRow("crowd with the right code last")
        << QStringList{QStringLiteral("crowd")} << QList<QByteArray>{invalid};
    // Ten is the number of wrong codes that ends a session; the rows with nine drop one entry with
    // mid(1).
    QStringList crowds(10, QStringLiteral("crowd"));
    QList<QByteArray> refusals(10, invalid);
    // A crowd counts as one wrong guess and not as 300, so ten of them are needed to end the
    // session, and after nine the right code still pairs.
    QTest::newRow("ten crowds, then the right code")
        << (crowds + QStringList{QStringLiteral("right")}) << (refusals + QList<QByteArray>{off});
    QStringList wrongs(10, QStringLiteral("wrong"));
    QTest::newRow("ten wrong, then the right code")
        << (wrongs + QStringList{QStringLiteral("right")}) << (refusals + QList<QByteArray>{off});
    QTest::newRow("nine wrong, then the right code")
        << (wrongs.mid(1) + QStringList{QStringLiteral("right")})
        << (refusals.mid(1) + QList<QByteArray>{paired});
    QTest::newRow("nine crowds, then the right code")
        << (crowds.mid(1) + QStringList{QStringLiteral("right")})
        << (refusals.mid(1) + QList<QByteArray>{paired});
    // Only the first code of a request line counts.
    QTest::newRow("crowd with the right code first")
        << QStringList{QStringLiteral("crowd, right first")} << QList<QByteArray>{paired};
    // A code that is not in the request line is a wrong guess too.
    QStringList elsewhere(10, QStringLiteral("code in a header"));
    QTest::newRow("ten with the code in a header, then the right code")
        << (elsewhere + QStringList{QStringLiteral("right")})
        << (refusals + QList<QByteArray>{off});
    // Requests that offer no pairing are no guesses.
    QStringList mixed;
    QList<QByteArray> mixedAnswers;
    // Eighteen requests, of which only the nine wrong codes count, so one guess is left for the
    // right code. If the others counted, pairing would be off after the tenth request.
    for (int i = 0; i < 9; ++i) {
        mixed << QStringLiteral("wrong") << QStringLiteral("other");
        mixedAnswers << invalid << QByteArray("Not Found");
    }
    QTest::newRow("nine wrong among other requests, then the right code")
        << (mixed + QStringList{QStringLiteral("right")})
        << (mixedAnswers + QList<QByteArray>{paired});
}

void TestPairingListener::guessLimit() {
    QFETCH(QStringList, requests);
    QFETCH(QList<QByteArray>, answers);
    const quint16 port = startServer();
    QVERIFY(port != 0);
    m_manager->pairingSession()->startPairing();
    const QString code = m_manager->pairingSession()->pairingCode();
    const QString wrong =
        QStringLiteral("%1").arg((code.toInt() + 1) % 1'000'000, 6, 10, QChar(u'0'));
    for (qsizetype i = 0; i < requests.size(); ++i) {
        QByteArray request;
        if (requests[i] == QStringLiteral("right"))
            request = pairRequest(code);
        else if (requests[i] == QStringLiteral("wrong"))
            request = pairRequest(wrong);
        else if (requests[i] == QStringLiteral("crowd, right first"))
            request = crowdRequest(wrong, code, 300, false);
        else if (requests[i] == QStringLiteral("code in a header"))
            request = "POST /pair HTTP/1.1\r\nX-Token: token=" + code.toUtf8() + "\r\n\r\n" + kKey;
        else if (requests[i] == QStringLiteral("other"))
            request = "GET /help?token=" + code.toUtf8() + " HTTP/1.1\r\n\r\n";
        else
            request = crowdRequest(code, code, 300);
        QVERIFY(request.size() <= 4096);
        // Each from a host of its own: the allowance of one pairing session.
        QCOMPARE(bodyOf(exchange(port, request, host(int(i)))), answers[i]);
    }
    const bool pairedAtLast = answers.last() == "Paired Successfully";
    QFile keys(m_world->home() + QStringLiteral("/.ssh/authorized_keys"));
    QCOMPARE(keys.exists(), pairedAtLast);
}

void TestPairingListener::guessLimitPerHost_data() {
    // Each request is a host letter and a kind: "wrong", "right", "web
    // wrong", "web right" (the latter two carry a browser's Origin header).
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QList<QByteArray>>("answers");
    QTest::addColumn<QStringList>("refusedHosts");
    const QByteArray invalid = "Invalid Token";
    const QByteArray refused = "Pairing mode not active";
    const QByteArray paired = "Paired Successfully";
    const auto times = [](int n, const char* request) {
        return QStringList(n, QString::fromLatin1(request));
    };
    const auto answered = [](int n, const QByteArray& answer) {
        return QList<QByteArray>(n, answer);
    };
    QTest::newRow("three wrong from one host, then the phone")
        << times(3, "A wrong") + times(1, "A right") + times(1, "P right")
        << answered(3, invalid) + answered(1, refused) + answered(1, paired)
        << QStringList{QStringLiteral("127.0.0.10")};
    QTest::newRow("a flood from one host counts three")
        << times(3, "A wrong") + times(40, "A wrong") + times(6, "B wrong") + times(1, "P right")
        << answered(3, invalid) + answered(40, refused) + answered(3, invalid) +
               answered(3, refused) + answered(1, paired)
        << QStringList{QStringLiteral("127.0.0.10"), QStringLiteral("127.0.0.11")};
    QTest::newRow("ten from four hosts end the session")
        << times(3, "A wrong") + times(3, "B wrong") + times(3, "C wrong") + times(1, "D wrong") +
               times(1, "P right")
        << answered(10, invalid) + answered(1, refused)
        << QStringList{QStringLiteral("127.0.0.10"), QStringLiteral("127.0.0.11"),
                       QStringLiteral("127.0.0.12")};
    QTest::newRow("a web page neither guesses nor pairs")
        << times(20, "A web wrong") + times(1, "A web right") + times(1, "A right")
        << answered(21, refused) + answered(1, paired) << QStringList();
    // An <img> on a LAN page: a GET with Fetch Metadata and no Origin.
    QTest::newRow("a page's images neither guess nor pair")
        << times(20, "A img wrong") + times(1, "A img right") + times(1, "A right")
        << answered(21, refused) + answered(1, paired) << QStringList();
    // One host on IPv6 takes a new address from its /64 for each request.
    QStringList fromOneNetwork;
    for (int n = 1; n <= kIpv6Neighbours; ++n)
        fromOneNetwork << QStringLiteral("X%1 wrong").arg(n);
    QTest::newRow("twelve addresses of one /64 are one host")
        << fromOneNetwork + times(1, "P right")
        << answered(3, invalid) + answered(kIpv6Neighbours - 3, refused) + answered(1, paired)
        << QStringList{QStringLiteral("2001:db8:1:2::/64")};
    QTest::newRow("the next /64 is another host")
        << fromOneNetwork.mid(0, 4) +
               QStringList{QStringLiteral("Z1 wrong"), QStringLiteral("Z2 wrong"),
                           QStringLiteral("Z3 wrong"), QStringLiteral("Z4 wrong"),
                           QStringLiteral("P right")}
        << answered(3, invalid) + answered(1, refused) + answered(3, invalid) +
               answered(1, refused) + answered(1, paired)
        << QStringList{QStringLiteral("2001:db8:1:2::/64"), QStringLiteral("2001:db8:1:3::/64")};
}

void TestPairingListener::guessLimitPerHost() {
    QFETCH(QStringList, requests);
    QFETCH(QList<QByteArray>, answers);
    QFETCH(QStringList, refusedHosts);
    const bool amongIpv6Neighbours =
        std::any_of(requests.cbegin(), requests.cend(),
                    [](const QString& request) { return isIpv6Neighbour(request); });
    if (amongIpv6Neighbours && !qEnvironmentVariableIsSet("TARVIK_TEST_OWN_NAMESPACE")) {
        const int status = runAmongIpv6Neighbours(QStringLiteral("guessLimitPerHost:") +
                                                  QString::fromUtf8(QTest::currentDataTag()));
        if (status < 0)
            SKIP_WITHOUT_NAMESPACE(QStringLiteral("cannot make a network namespace here"));
        QCOMPARE(status, 0);
        return;
    }
    const quint16 port = startServer();
    QVERIFY(port != 0);
    m_manager->pairingSession()->startPairing();
    const QString code = m_manager->pairingSession()->pairingCode();
    const QString wrong =
        QStringLiteral("%1").arg((code.toInt() + 1) % 1'000'000, 6, 10, QChar(u'0'));
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const QString from = requests[i].section(u' ', 0, 0);
        const QString kind = requests[i].section(u' ', 1);
        QByteArray request = pairRequest(kind.endsWith(QStringLiteral("right")) ? code : wrong);
        if (kind.startsWith(QStringLiteral("web")))
            request.replace("\r\n\r\n", "\r\nOrigin: http://attacker.example\r\n\r\n");
        if (kind.startsWith(QStringLiteral("img")))
            request.replace("\r\n\r\n", "\r\nSec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: "
                                        "no-cors\r\nSec-Fetch-Dest: image\r\n\r\n");
        const int n = from == QStringLiteral("P") ? 20 : from[0].unicode() - u'A';
        const QByteArray answer =
            exchange(port, request, isIpv6Neighbour(from) ? ipv6Neighbour(from) : host(n));
        QVERIFY2(bodyOf(answer) == answers[i], qPrintable(QString::number(i)));
        if (answers[i] == "Pairing mode not active")
            QCOMPARE(statusLine(answer), QByteArray("HTTP/1.1 403 Forbidden"));
    }
    QCOMPARE(QFile::exists(m_world->home() + QStringLiteral("/.ssh/authorized_keys")),
             answers.last() == "Paired Successfully");
    // One line for each host the moment it is refused.
    for (const QString& address : refusedHosts)
        QCOMPARE(m_console->lines().count(PairingTexts::sourceRefused(address, 3)), 1);
    QCOMPARE(m_console->lines().filter(QStringLiteral("[PairingListener] Refusing")).size(),
             refusedHosts.size());
}

void TestPairingListener::hostileRequestLineAndDeviceName() {
    const quint16 port = startServer();
    QVERIFY(port != 0);
    const auto noControls = [](const QString& text) {
        return std::none_of(text.begin(), text.end(), isControlCharacter);
    };
    // A bare line feed and escape sequences in the request line stay on the
    // console's one line, escaped.
    exchange(port,
             "GET /x\n[PairingListener] Pairing Success! Device: FORGED\x1b[2J HTTP/1.1\r\n\r\n");
    QTRY_VERIFY(m_console->contains(QStringLiteral(
        "[PairingListener] Received request: GET /x\\n[PairingListener] Pairing Success! Device: "
        "FORGED\\x1b[2J HTTP/1.1\\r\\n\\r\\n...")));

    m_manager->pairingSession()->startPairing();
    QSignalSpy paired(m_manager->pairingSession(), &PairingSession::pairingSucceeded);
    QCOMPARE(bodyOf(exchange(port, pairRequest(m_manager->pairingSession()->pairingCode(),
                                               "Evil\nPhone\x1b]0;owned\x07\x1b[2J\x1b"
                                               "c"))),
             QByteArray("Paired Successfully"));
    QTRY_COMPARE(paired.count(), 1);
    const QString shown = QStringLiteral("EvilPhone]0;owned[2Jc");
    QCOMPARE(m_manager->pairingSession()->lastPairedDevice(), shown);
    QCOMPARE(paired.first().first().toString(), shown);
    QVERIFY(m_manager->logs().contains(CoreTexts::logPairedWith(shown)));
    QVERIFY(m_console->contains(PairingTexts::pairingSuccess(shown)));
    for (const QString& line : m_console->lines())
        QVERIFY2(noControls(line), qPrintable(escapeControlCharacters(line)));
    QVERIFY(noControls(m_manager->logs().remove(u'\n')));
}

void TestPairingListener::halfClosedClientIsAnswered_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("statusLine");
    // Left empty for the status rows, whose report varies from run to run; the test then compares
    // only the status line.
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("status") << QByteArray("GET /status HTTP/1.1\r\n\r\n")
                            << QByteArray("HTTP/1.1 200 OK") << QByteArray();
    // The headers never end, so only the closed sending side tells the listener that the request
    // is over.
    QTest::newRow("status, no blank line") << QByteArray("GET /status HTTP/1.1\r\nHost: mac\r\n")
                                           << QByteArray("HTTP/1.1 200 OK") << QByteArray();
    // What arrived is treated as the whole request: "/sta" is an unknown path and gets a 404, not
    // silence.
    QTest::newRow("cut request line")
        << QByteArray("GET /sta") << QByteArray("HTTP/1.1 404 Not Found")
        << QByteArray("Not Found");
    // Nothing in this test turns pairing mode on, so the request is refused before its code
    // matters.
    QTest::newRow("pairing off") << QByteArray("POST /pair?token=1 HTTP/1.1\r\n\r\n")
                                 << QByteArray("HTTP/1.1 403 Forbidden")
                                 << QByteArray("Pairing mode not active");
}

void TestPairingListener::halfClosedClientIsAnswered() {
    QFETCH(QByteArray, request);
    // This variable hides the helper function of the same name, which is why the comparison below
    // calls ::statusLine.
    QFETCH(QByteArray, statusLine);
    QFETCH(QByteArray, body);
    // What Qt would print for a socket it closed under our feet.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    const quint16 port = startListener();
    QByteArray answer;
    std::atomic<bool> done = false;
    std::jthread peer([&] {
        answer = blockingExchange(port, request, true);
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, 12'000);
    peer.join();
    // Turns the event loop until the connection has been let go, so a warning printed during its
    // cleanup still falls within this test.
    QTRY_COMPARE(m_listener->connectionsInProgress(), 0);
    QCOMPARE(::statusLine(answer), statusLine);
    if (!body.isEmpty())
        QCOMPARE(bodyOf(answer), body);
    // Even the cut request counts as data: a half-closed connection that sent something must not
    // be reported as an empty one.
    QVERIFY(!m_console->contains(PairingTexts::noData()));
}

// Runs the tests with an event loop for the sockets and timers but without a display.
QTEST_GUILESS_MAIN(TestPairingListener)
#include "tst_pairinglistener.moc"
