#include "app/HeadlessInstance.h"

#include "app/CommandLine.h"
#include "app/control/ControlPayloads.h"
#include "app/control/ControlProtocol.h"
#include "app/control/ControlTexts.h"
#include "core/CoreTexts.h"
#include "diagnostics/StatusReport.h"
#include "platform/InstanceLock.h"
#include "platform/Processes.h"
#include "server/ServerTexts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// The commands of the executable against a real headless instance.
class ControlCommandsTest : public QObject {
    Q_OBJECT
private slots:
    void withoutInstance_data();
    void withoutInstance();
    void badArgumentsGetUsage_data();
    void badArgumentsGetUsage();
    void helpListsTheCommands();
    void quietInALocaleNotUtf8_data();
    void quietInALocaleNotUtf8();
    void status();
    void statusJsonIsWhatThePhoneReceives();
    void startStopAndLogs();
    void startFailureIsReported();
    void logsFollow();
    void serverOutputIsEscapedOnATerminal();
    void followerThatStopsReadingIsDropped();
    void suspendedFollowerSaysItWasDropped();
    void clientThatNeverReadsRepliesIsHeldBack();
    void quitEndsEverything();
    void quitDuringTheStraysCleanUp_data();
    void quitDuringTheStraysCleanUp();
    void socketIsPrivate();
    void malformedRequestsChangeNothing();
    void secondStartHandsOver();
    void staleSocketIsTakenOver();
    void signalEndsAStartWaitingForASilentHolder();
};

namespace {
QByteArray readLine(QLocalSocket& socket) {
    // One read may deliver only part of a line, so it keeps waiting until a line feed is there, up
    // to five seconds each time. An empty result means either a timeout or an empty line.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(5000))
            return {};
    }
    return socket.readLine().chopped(1);
}

// The body of the pairing listener's answer to GET /status.
QByteArray phoneStatus(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write("GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray response;
    // The answer is read until the listener closes the connection or five seconds pass in silence;
    // the length given in the header is not looked at.
    while (socket.waitForReadyRead(5000))
        response += socket.readAll();
    response += socket.readAll();
    // The first empty line separates header and body, and 4 is the length of that CR LF CR LF. An
    // answer without one counts as no body.
    const qsizetype body = response.indexOf("\r\n\r\n");
    return body < 0 ? QByteArray() : response.mid(body + 4);
}

sockaddr_un unixAddress(const QString& path) {
    // The zeroed structure provides the terminating null: at most one byte less than the field is
    // copied, so the last byte stays 0. A longer path would be cut short, not written past the
    // field.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(),
                std::min(size_t(native.size()), sizeof address.sun_path - 1));
    return address;
}

// Leaves a socket file with nobody behind it, as a crashed program does.
bool makeStaleSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = unixAddress(path);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// The control folder as the program makes it.
bool makePrivateFolder(const QString& path) {
    return QDir().mkpath(path) &&
           QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
}
} // namespace

void ControlCommandsTest::withoutInstance_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    const QString howToStart = ControlTexts::notRunning() + u'\n';
    // These commands need a running instance, so without one they fail with code 1, print nothing
    // to standard output and say how to start it.
    for (const char* command : {"status", "pair", "start", "logs"})
        QTest::newRow(command) << QStringList{QLatin1String(command)} << 1 << QString()
                               << howToStart;
    QTest::newRow("status --json")
        << QStringList{QStringLiteral("status"), QStringLiteral("--json")} << 1 << QString()
        << howToStart;
    QTest::newRow("logs -f") << QStringList{QStringLiteral("logs"), QStringLiteral("-f")} << 1
                             << QString() << howToStart;
    // Nothing was left to do: said so, and no failure.
    QTest::newRow("stop") << QStringList{QStringLiteral("stop")} << 0
                          << ControlTexts::nothingToStop() + u'\n' << QString();
    QTest::newRow("quit") << QStringList{QStringLiteral("quit")} << 0
                          << ControlTexts::nothingToQuit() + u'\n' << QString();
}

void ControlCommandsTest::withoutInstance() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    TestWorld world;
    // Never started: the object only lends its environment to run(), so the command looks for an
    // instance in this empty world and not in the user's own.
    HeadlessInstance instance(world);
    const CommandResult result = instance.run(arguments);
    // Checked first, so that a command that hangs is reported as such and not as a wrong exit
    // code.
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.out, out);
    QCOMPARE(result.err, err);
}

void ControlCommandsTest::badArgumentsGetUsage_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("problem");
    QTest::newRow("unknown command")
        << QStringList{QStringLiteral("reboot")} << QStringLiteral("Unknown command: reboot");
    QTest::newRow("unknown option")
        << QStringList{QStringLiteral("--frobnicate")} << QStringLiteral("frobnicate");
    QTest::newRow("extra argument")
        << QStringList{QStringLiteral("stop"), QStringLiteral("now")} << QStringLiteral("stop now");
    QTest::newRow("--json with pair")
        << QStringList{QStringLiteral("pair"), QStringLiteral("--json")}
        << QStringLiteral("--json goes only with status.");
}

// One line on what was wrong and one on where to look, not the whole help.
void ControlCommandsTest::badArgumentsGetUsage() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, problem);
    TestWorld world;
    HeadlessInstance instance(world);
    const CommandResult result = instance.run(arguments);
    // 2 sets wrong usage apart from 1, which a well-formed command returns when it is refused or
    // finds no instance.
    QCOMPARE(result.exitCode, 2);
    // The text ends in a line feed, and splitting there would give an empty last entry; skipping
    // empty parts leaves the two real lines.
    const QStringList lines = result.err.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.first().contains(problem), qPrintable(result.err));
    QCOMPARE(lines.last(), usagePointer());
    QCOMPARE(result.out, QString());
}

void ControlCommandsTest::helpListsTheCommands() {
    TestWorld world;
    HeadlessInstance instance(world);
    const CommandResult result = instance.run({QStringLiteral("--help")});
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.out.startsWith(QLatin1String("Usage: tarvikmac [options] [command]\n")),
             qPrintable(result.out));
    for (const char* word :
         {"status", "pair", "start", "stop", "logs", "quit", "--headless", "--json", "--follow"})
        QVERIFY2(result.out.contains(QLatin1String(word)), word);
}

void ControlCommandsTest::quietInALocaleNotUtf8_data() {
    QTest::addColumn<QString>("all");
    QTest::addColumn<QString>("lang");
    // A fresh system's: nothing set at all.
    QTest::newRow("no locale set") << QString() << QString();
    QTest::newRow("LC_ALL=C") << QStringLiteral("C") << QStringLiteral("C.UTF-8");
    QTest::newRow("LANG=POSIX") << QString() << QStringLiteral("POSIX");
}

void ControlCommandsTest::quietInALocaleNotUtf8() {
    QFETCH(QString, all);
    QFETCH(QString, lang);
    TestWorld world;
    HeadlessInstance instance(world);
    // An empty value is no value to the C library.
    instance.setEnvironment(QStringLiteral("LC_ALL"), all);
    instance.setEnvironment(QStringLiteral("LC_CTYPE"), QString());
    instance.setEnvironment(QStringLiteral("LANG"), lang);
    for (const char* command : {"status", "stop"}) {
        const CommandResult result = instance.run({QLatin1String(command)});
        QVERIFY(result.finished);
        // Only what the command itself says, on either stream.
        const QString said = result.out + result.err;
        QVERIFY2(said == ControlTexts::notRunning() + u'\n' ||
                     said == ControlTexts::nothingToStop() + u'\n',
                 qPrintable(said));
    }
}

void ControlCommandsTest::status() {
    TestWorld world;
    world.setAutoStart(true);
    HeadlessInstance instance(world);
    QVERIFY(instance.start());

    const CommandResult result = instance.run({QStringLiteral("status")});
    QCOMPARE(result.exitCode, 0);
    const QStringList lines = result.out.split(u'\n', Qt::SkipEmptyParts);
    const QStringList names = {QStringLiteral("Remote Login"),    QStringLiteral("SSH Directory"),
                               QStringLiteral("Authorized Keys"), QStringLiteral("Tarvik Server"),
                               QStringLiteral("Network"),         QStringLiteral("Tailscale")};
    QStringList checkLines;
    // Picks out the check lines by their marks. Continuation lines of a long message start with
    // blanks, so they are not counted and the total stays at one line per check.
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("[PASS] ")) ||
            line.startsWith(QLatin1String("[FAIL] ")) || line.startsWith(QLatin1String("[ -- ] ")))
            checkLines += line;
    }
    QCOMPARE(checkLines.size(), 6);
    // Every mark, "[ -- ] " included, is seven characters wide, so mid(7) starts at the name. The
    // order is fixed too, and the checks below rely on it for their indices.
    for (qsizetype i = 0; i < names.size(); ++i)
        QVERIFY2(checkLines[i].mid(7).startsWith(names[i]), qPrintable(checkLines[i]));
    // The world's server runs; its home has no ~/.ssh and nothing answers
    // on its SSH probe port.
    QCOMPARE(checkLines[3], QStringLiteral("[PASS] Tarvik Server"));
    QCOMPARE(checkLines[1], QStringLiteral("[FAIL] SSH Directory: ~/.ssh directory doesn't exist"));
    QVERIFY(checkLines[0].startsWith(QLatin1String("[FAIL] Remote Login: ")));
    // This machine may have Tailscale; either way it is no failure.
    QVERIFY2(!checkLines[5].startsWith(QLatin1String("[FAIL]")), qPrintable(checkLines[5]));
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^User: +\\S"))).size(), 1);
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^Host: +\\S"))).size(), 1);
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^Address: +\\S"))).size(), 1);
    QVERIFY(lines.contains(QStringLiteral("Ports:     server %1 (running), pairing %2")
                               .arg(world.config().serverPort)
                               .arg(world.config().pairingPort)));
    QVERIFY(lines.contains(QStringLiteral("Ready:     no")));

    // A phone that shuts its sending side after the request (as `nc -N`
    // does) gets its answer, and nothing reaches standard error.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(world.config().pairingPort);
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Limits each receive to ten seconds, so an instance that never answers fails the test instead
    // of hanging it.
    const timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    QCOMPARE(::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer), 0);
    const QByteArray request = "GET /status HTTP/1.1\r\n\r\n";
    // MSG_NOSIGNAL turns a closed connection into an error return; the default would be a SIGPIPE
    // that ends the whole test program.
    QCOMPARE(::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL),
             ssize_t(request.size()));
    ::shutdown(fd, SHUT_WR);
    QByteArray answer;
    char buffer[4096];
    ssize_t got = 0;
    // recv() gives 0 once the instance has closed its side and -1 on a timeout; either ends the
    // loop, and the answer is judged by its content.
    while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, got);
    ::close(fd);
    QVERIFY2(answer.startsWith("HTTP/1.1 200 OK\r\n"), answer.constData());
    // A warning would be printed only after the connection has gone, so the instance gets a moment
    // to do so before its output is searched.
    QTest::qWait(200);
    QVERIFY2(!instance.output().contains(QLatin1String("QSocketNotifier")),
             qPrintable(instance.output()));
}

void ControlCommandsTest::statusJsonIsWhatThePhoneReceives() {
    TestWorld world;
    world.setAutoStart(true);
    HeadlessInstance instance(world);
    QVERIFY(instance.start());

    const CommandResult result = instance.run({QStringLiteral("status"), QStringLiteral("--json")});
    QCOMPARE(result.exitCode, 0);
    QVERIFY(result.out.endsWith(u'\n'));
    // The command adds one line feed to the JSON. It is taken off again so that the rest can be
    // compared byte by byte with the body sent over HTTP.
    const QByteArray json = result.out.chopped(1).toUtf8();
    const std::optional<StatusResponse> report = decodeStatusResponse(json);
    QVERIFY(report);
    QCOMPARE(report->diagnostics.size(), 6);
    QCOMPARE(report->diagnostics[3].id, QStringLiteral("etserver"));
    QVERIFY(report->diagnostics[3].passed);
    QCOMPARE(report->pairingPort, int(world.config().pairingPort));
    QVERIFY(json.contains("~\\/.ssh")); // the phone's escaping, byte for byte

    // Same instance, same moment: the phone's answer has the same bytes.
    QCOMPARE(phoneStatus(world.config().pairingPort), json);
}

void ControlCommandsTest::startStopAndLogs() {
    TestWorld world;
    HeadlessInstance instance(world);
    QVERIFY(instance.start());
    const qint64 port = world.config().serverPort;

    CommandResult result = instance.run({QStringLiteral("stop")});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, ControlTexts::serverNotRunning() + u'\n');

    result = instance.run({QStringLiteral("start")});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, ControlTexts::serverStarted(port) + u'\n');
    const qint32 server = instance.waitForEtserverPid();
    QVERIFY(server > 0);
    QTRY_VERIFY(Processes::exists(server));

    result = instance.run({QStringLiteral("start")});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, ControlTexts::serverAlreadyRunning(port) + u'\n');

    result = instance.run({QStringLiteral("logs")});
    QCOMPARE(result.exitCode, 0);
    QVERIFY(result.out.contains(ServerTexts::logStarting(port)));
    QVERIFY(result.out.contains(CoreTexts::logListenerStarted()));
    QVERIFY(!result.out.contains(ServerTexts::logStopped()));

    result = instance.run({QStringLiteral("stop")});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, ControlTexts::serverStopped() + u'\n');
    QVERIFY(waitForProcessGone(server, 3000));

    result = instance.run({QStringLiteral("logs")});
    QVERIFY(result.out.contains(ServerTexts::logStopping(server) + ServerTexts::logStopped()));
    QVERIFY(instance.process().state() == QProcess::Running);
}

void ControlCommandsTest::startFailureIsReported() {
    TestWorld world;
    HeadlessInstance instance(world);
    // Points the instance at a path that does not exist. This has to precede start(), since a
    // running process does not see later changes.
    instance.setEnvironment(QStringLiteral("TARVIKMAC_ETSERVER"),
                            world.path() + QStringLiteral("/no-such-etserver"));
    QVERIFY(instance.start());
    const CommandResult result = instance.run({QStringLiteral("start")});
    QCOMPARE(result.exitCode, 1);
    // The same hint as the console, naming the path that was tried.
    const QString hint =
        ServerTexts::etserverNotAt(world.path() + QStringLiteral("/no-such-etserver"));
    QCOMPARE(result.err, ControlTexts::refusedBy(ControlTexts::replyStartFailed(hint)) + u'\n');
    // The failed start must leave the state at stopped, not half started, so a stop finds nothing
    // to do.
    QCOMPARE(instance.run({QStringLiteral("stop")}).out, ControlTexts::serverNotRunning() + u'\n');
    // The console and `tarvikmac status` say what to do about it.
    QTRY_VERIFY(
        instance.output().contains(ServerTexts::consoleEtserverMissing() + u'\n' + hint + u'\n'));
    const CommandResult status = instance.run({QStringLiteral("status")});
    QVERIFY2(status.out.endsWith(ServerTexts::consoleEtserverMissing() + u'\n' + hint + u'\n'),
             qPrintable(status.out));
}

void ControlCommandsTest::logsFollow() {
    TestWorld world;
    HeadlessInstance instance(world);
    QVERIFY(instance.start());

    // Ctrl-C ends following normally.
    std::unique_ptr<QProcess> follower =
        instance.launch({QStringLiteral("logs"), QStringLiteral("-f")});
    QString seen;
    QTest::qWait(300); // the initial (empty) log has been printed
    QCOMPARE(instance.run({QStringLiteral("start")}).exitCode, 0);
    const qint64 port = world.config().serverPort;
    QVERIFY(!waitForLine(*follower, seen, 10000, [&](const QString& line) {
                 return line + u'\n' == CoreTexts::logListenerStarted();
             }).isEmpty());
    QVERIFY(seen.contains(ServerTexts::logStarting(port)));
    // etserver's own output follows as it arrives.
    QVERIFY(!waitForLine(*follower, seen, 10000, [](const QString& line) {
                 return line.startsWith(ServerTexts::etserverPrefix());
             }).isEmpty());
    ::kill(qint32(follower->processId()), SIGINT);
    QVERIFY(follower->waitForFinished(5000));
    QCOMPARE(follower->exitStatus(), QProcess::NormalExit);
    QCOMPARE(follower->exitCode(), 0);
    // Its own end, not TarvikMac's.
    QCOMPARE(QString::fromUtf8(follower->readAllStandardError()),
             ControlTexts::followStopped() + u'\n');

    // A follower that sees the program quit says so and fails.
    follower = instance.launch({QStringLiteral("logs"), QStringLiteral("--follow")});
    seen.clear();
    QVERIFY(!waitForLine(*follower, seen, 10000, [&](const QString& line) {
                 return line + u'\n' == CoreTexts::logListenerStarted();
             }).isEmpty()); // the whole log first
    QCOMPARE(instance.run({QStringLiteral("quit")}).exitCode, 0);
    QVERIFY(follower->waitForFinished(10000));
    QCOMPARE(follower->exitCode(), 1);
    const QString rest = seen + QString::fromUtf8(follower->readAllStandardOutput());
    QVERIFY(rest.contains(ServerTexts::logStoppingForQuit()));
    QCOMPARE(QString::fromUtf8(follower->readAllStandardError()),
             ControlTexts::followEnded() + u'\n');
}

void ControlCommandsTest::serverOutputIsEscapedOnATerminal() {
    // etserver's output sets the terminal's title and colour, moves back
    // with a carriage return, clears the screen with a C1 CSI, and names a
    // client whose id turns the rest of the line around (U+202E).
    const QString said = QStringLiteral(
        "ready\x1b]0;owned\x07 \x1b[31mred\x1b[0m\rover \u009b2J client id gnp.\u202eexe");
    const QString escaped = QStringLiteral("ready\\x1b]0;owned\\x07 \\x1b[31mred\\x1b[0m\\rover "
                                           "\\x9b2J client id gnp.\\u202eexe");
    const auto acts = [](const QString& screen) {
        return std::any_of(screen.begin(), screen.end(), [](QChar c) {
            return c == u'\x1b' || c == u'\x07' || c == u'\u009b' || c == u'\u202e';
        });
    };
    // What the terminal shows, its own line ends turned back into "\n".
    const auto screen = [](QString text) {
        return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    };

    TestWorld world;
    HeadlessInstance instance(world);
    instance.setOnTerminal(true);
    instance.setEnvironment(QStringLiteral("FAKE_ETSERVER_SAY"), said);
    QVERIFY(instance.start());
    QCOMPARE(instance.run({QStringLiteral("start")}).exitCode, 0);
    QTRY_VERIFY_WITH_TIMEOUT(instance.run({QStringLiteral("logs")}).out.contains(said), 10000);

    // The instance's own console, on its terminal.
    QTRY_VERIFY2_WITH_TIMEOUT(
        screen(instance.output()).contains(ServerTexts::etserverPrefix() + escaped + u'\n'),
        instance.output().right(2000).toUtf8().toPercentEncoding(" []:/.-_()").constData(), 10000);
    QVERIFY(!acts(instance.output()));

    // `logs` into a pipe keeps every byte; on a terminal it shows them.
    QVERIFY(instance.run({QStringLiteral("logs")})
                .out.contains(ServerTexts::etserverPrefix() + said + u'\n'));
    const CommandResult shown = instance.runOnTerminal({QStringLiteral("logs")});
    QCOMPARE(shown.exitCode, 0);
    QVERIFY2(screen(shown.out).contains(ServerTexts::etserverPrefix() + escaped + u'\n'),
             qPrintable(shown.out));
    QVERIFY(screen(shown.out).contains(CoreTexts::logListenerStarted()));
    QVERIFY(!acts(shown.out));

    // A follower on a terminal shows new output the same way.
    std::unique_ptr<QProcess> follower =
        instance.launchOnTerminal({QStringLiteral("logs"), QStringLiteral("-f")});
    QTest::qWait(300);
    QCOMPARE(instance.run({QStringLiteral("stop")}).exitCode, 0);
    QCOMPARE(instance.run({QStringLiteral("start")}).exitCode, 0);
    QString seen;
    QTRY_VERIFY_WITH_TIMEOUT((seen += QString::fromUtf8(follower->readAllStandardOutput()),
                              screen(seen).count(ServerTexts::etserverPrefix() + escaped) >= 2),
                             10000);
    QVERIFY(!acts(seen));
    ::kill(qint32(follower->processId()), SIGTERM);
    QVERIFY(follower->waitForFinished(5000));
}

void ControlCommandsTest::followerThatStopsReadingIsDropped() {
    TestWorld world;
    HeadlessInstance instance(world);
    // Far more than the instance is willing to queue for one client, so the backlog limit must be
    // reached.
    instance.setEnvironment(QStringLiteral("FAKE_ETSERVER_FLOOD_BYTES"), QStringLiteral("4000000"));
    QVERIFY(instance.start());

    // A plain socket that reads nothing for a while, like a suspended `logs -f`.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(fd >= 0);
    sockaddr_un address = unixAddress(instance.socketPath());
    QCOMPARE(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // The request is written as the protocol has it, a word and a line feed, seven bytes in all.
    // From then on this socket is sent log events.
    QCOMPARE(::write(fd, "follow\n", 7), ssize_t(7));

    // etserver floods the log while nobody reads the events; the program
    // goes on answering everyone else. The next event finds the backlog
    // too long.
    QCOMPARE(instance.run({QStringLiteral("start")}).exitCode, 0);
    QTest::qWait(1000); // the flood has been read by the supervisor
    // Stopping adds a log entry, and with it an event, after the flood. The instance answers this
    // request and the next one although one follower is stuck.
    QCOMPARE(instance.run({QStringLiteral("stop")}).exitCode, 0);
    QCOMPARE(instance.run({QStringLiteral("status")}).exitCode, 0);

    // What was sent before the program gave up on it, then the end.
    qint64 received = 0;
    char buffer[65536];
    ssize_t got = 0;
    // Drains what had been sent. A return of 0 means that the other side closed the connection,
    // while -1 would be the ten-second timeout, that is, a follower still being kept.
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        received += got;
    ::close(fd);
    QVERIFY2(got == 0,
             qPrintable(QString::number(received))); // closed by the program, not timed out
    // Less than the flood arrived, so the connection was cut early and the instance did not
    // deliver the whole of it late.
    QVERIFY2(received < 4000000, qPrintable(QString::number(received)));
    QVERIFY(instance.process().state() == QProcess::Running);
}

void ControlCommandsTest::suspendedFollowerSaysItWasDropped() {
    TestWorld world;
    HeadlessInstance instance(world);
    instance.setEnvironment(QStringLiteral("FAKE_ETSERVER_FLOOD_BYTES"), QStringLiteral("4000000"));
    QVERIFY(instance.start());
    // The same overload as in the previous test, but with the real command as the victim, so what
    // it tells its user can be checked as well.
    std::unique_ptr<QProcess> follower =
        instance.launch({QStringLiteral("logs"), QStringLiteral("-f")});
    QTest::qWait(300);
    // Suspended like a `logs -f` under Ctrl-Z while the log floods.
    ::kill(qint32(follower->processId()), SIGSTOP);
    QCOMPARE(instance.run({QStringLiteral("start")}).exitCode, 0);
    QTest::qWait(1000);
    QCOMPARE(instance.run({QStringLiteral("stop")}).exitCode, 0);
    ::kill(qint32(follower->processId()), SIGCONT);
    // Once resumed, it first has to work through everything still buffered for it, hence the
    // generous limit.
    QVERIFY(follower->waitForFinished(20000));
    QCOMPARE(follower->exitCode(), 1);
    const QString err = QString::fromUtf8(follower->readAllStandardError());
    QVERIFY2(err.endsWith(ControlTexts::followDropped() + u'\n'), qPrintable(err));
    // Being dropped and seeing the program quit both end in code 1, so the text is what tells the
    // user which of the two happened.
    QVERIFY(!err.contains(ControlTexts::followEnded()));
    QVERIFY(instance.process().state() == QProcess::Running);
}

void ControlCommandsTest::clientThatNeverReadsRepliesIsHeldBack() {
    TestWorld world;
    HeadlessInstance instance(world);
    instance.setEnvironment(QStringLiteral("FAKE_ETSERVER_FLOOD_BYTES"), QStringLiteral("100000"));
    QVERIFY(instance.start());
    const qint64 pid = instance.process().processId();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(fd >= 0);
    sockaddr_un address = unixAddress(instance.socketPath());
    QCOMPARE(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

    // A flood fills the log to its 10,000 characters: each reply is as long.
    QCOMPARE(instance.run({QStringLiteral("start")}).exitCode, 0);
    QTest::qWait(500);
    QCOMPARE(instance.run({QStringLiteral("stop")}).exitCode, 0);
    // Measured after the flood and before the requests, so the memory used by the log itself does
    // not count as growth.
    const qint64 before = residentKiBOf(pid);
    const qsizetype replySize = instance.run({QStringLiteral("logs")}).out.size();
    QVERIFY2(replySize >= 9000, qPrintable(QString::number(replySize)));

    // Asks for the log over and over without reading: the requests pile up
    // in the socket, not the replies in the program.
    const int requests = 5000;
    // 5000 requests of five bytes, 25,000 bytes together, are small to send but would call for
    // about 50 million characters of replies.
    const QByteArray many = QByteArray("logs\n").repeated(requests);
    qsizetype sent = 0;
    while (sent < many.size()) {
        // Does not block: once the instance stops reading and the socket's buffers are full,
        // send() fails at once and the loop can end. A partial send is normal, so the position
        // moves on by what was taken.
        const ssize_t n = ::send(fd, many.constData() + sent, size_t(many.size() - sent),
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n <= 0)
            break; // the program stopped reading: that is the point
        sent += n;
    }
    QTest::qWait(1000);
    const qint64 held = residentKiBOf(pid);
    qInfo("held %lld KiB more after %lld bytes of requests", held - before, qint64(sent));
    // Holding every reply would cost requests x replySize. What the program
    // may hold is its reply backlog and what the allocator keeps of the
    // replies it made and freed (much more under AddressSanitizer, which
    // quarantines freed memory): far below half of that.
    const qint64 unbounded = qint64(requests) * replySize / 1024;
    // With replies of 10,000 characters, holding them all would take 5000 * 10000 / 1024, about
    // 48,800 KiB, so growth must stay below some 24,400 KiB.
    QVERIFY2(held - before < unbounded / 2,
             qPrintable(QStringLiteral("grew by %1 KiB for %2 requests of %3 bytes")
                            .arg(held - before)
                            .arg(requests)
                            .arg(replySize)));
    // Others are still answered meanwhile.
    QCOMPARE(instance.run({QStringLiteral("status")}).exitCode, 0);

    // Reading resumes as the replies are taken: every request sent is answered.
    QByteArray rest = many.mid(sent);
    qsizetype lines = 0;
    char buffer[65536];
    // Sending and receiving take turns on purpose. The instance takes more requests only as
    // replies are collected, so sending all the rest first would get stuck.
    while (lines < requests) {
        if (!rest.isEmpty()) {
            const ssize_t n =
                ::send(fd, rest.constData(), size_t(rest.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0)
                rest.remove(0, n);
        }
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        // Every reply is a single line, so line feeds count replies, even when a read ends in the
        // middle of one.
        lines += std::count(buffer, buffer + got, '\n');
    }
    ::close(fd);
    // Nothing may be left over: being held back means waiting, and no request may be lost by it.
    QVERIFY(rest.isEmpty());
    QVERIFY2(lines >= requests, qPrintable(QString::number(lines)));
}

void ControlCommandsTest::quitEndsEverything() {
    TestWorld world;
    world.setAutoStart(true);
    HeadlessInstance instance(world);
    QVERIFY(instance.start());
    const qint32 server = instance.waitForEtserverPid();
    QVERIFY(server > 0);

    const CommandResult result = instance.run({QStringLiteral("quit")});
    QCOMPARE(result.exitCode, 0);
    // The pid was taken before the quit, so the check that follows at once, without polling,
    // proves that the server ended before the reply was sent.
    QCOMPARE(result.out, ControlTexts::quitDone() + u'\n');
    // The reply waits for the quit path: nothing is left when it comes.
    QVERIFY(!Processes::exists(server));
    QVERIFY(instance.waitForExit(5000));
    QCOMPARE(instance.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(instance.process().exitCode(), 0);
    // Both files have to go, or a later run would find a pid or a socket that no longer belongs to
    // anyone.
    QVERIFY(!QFileInfo::exists(instance.pidFile()));
    QVERIFY(!QFileInfo::exists(instance.socketPath()));

    // From the outside, a finished quit looks the same as an instance that was never started.
    const CommandResult after = instance.run({QStringLiteral("status")});
    QCOMPARE(after.exitCode, 1);
    QCOMPARE(after.err, ControlTexts::notRunning() + u'\n');
}

void ControlCommandsTest::quitDuringTheStraysCleanUp_data() {
    QTest::addColumn<int>("strays");
    // One is ended within the quit's wait; four take longer than it, and
    // what is left when it runs out goes with the program.
    QTest::newRow("one stray that ignores SIGTERM") << 1;
    QTest::newRow("four strays that ignore SIGTERM") << 4;
}

// Strays are ended after the listener is up: a quit meanwhile leaves none.
void ControlCommandsTest::quitDuringTheStraysCleanUp() {
    QFETCH(int, strays);
    TestWorld world;
    QList<qint32> pids;
    const auto endStrays = qScopeGuard([&pids] {
        for (const qint32 pid : std::as_const(pids)) {
            if (Processes::exists(pid))
                ::kill(pid, SIGKILL);
        }
    });
    for (int i = 0; i < strays; ++i) {
        pids.append(
            world.startStrayServerWith({QStringLiteral("--pidfile"), world.headlessPidFile()},
                                       {QStringLiteral("FAKE_ETSERVER_NO_PIDFILE=1"),
                                        QStringLiteral("FAKE_ETSERVER_IGNORE_TERM=1")}));
        QVERIFY(pids.last() > 0);
    }
    HeadlessInstance instance(world);
    QVERIFY(instance.start());
    QVERIFY(std::all_of(pids.cbegin(), pids.cend(), Processes::exists));

    QElapsedTimer clock;
    clock.start();
    const CommandResult quit = instance.run({QStringLiteral("quit")});
    QVERIFY2(quit.exitCode == 0, qPrintable(quit.err + instance.output()));
    QVERIFY(instance.waitForExit(8000));
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    for (const qint32 pid : std::as_const(pids))
        QVERIFY2(waitForProcessGone(pid, 1000), qPrintable(QString::number(pid)));
}

void ControlCommandsTest::socketIsPrivate() {
    TestWorld world;
    HeadlessInstance instance(world);
    QVERIFY(instance.start());
    struct stat info = {};
    QCOMPARE(::lstat(QFile::encodeName(instance.socketPath()).constData(), &info), 0);
    QVERIFY(S_ISSOCK(info.st_mode));
    QCOMPARE(info.st_mode & 07777, mode_t(0600));
    QCOMPARE(info.st_uid, ::getuid());
    QCOMPARE(::lstat(QFile::encodeName(instance.runtimeDir()).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0700));
}

void ControlCommandsTest::malformedRequestsChangeNothing() {
    TestWorld world;
    world.setAutoStart(true);
    HeadlessInstance instance(world);
    QVERIFY(instance.start());
    const qint32 server = instance.waitForEtserverPid();
    QVERIFY(server > 0);

    QLocalSocket socket;
    socket.connectToServer(instance.socketPath());
    QVERIFY(socket.waitForConnected(5000));
    // Sent in one go: each gets its own reply, in order.
    socket.write("stop now\nquit please\nSTOP\n\xff\xfe\n\n  \nserver\n");
    // Stop and quit with trailing words must not be carried out on the strength of their first
    // word; the server's pid is checked afterwards for that reason.
    QCOMPARE(readLine(socket), QByteArray("error stop takes no arguments"));
    QCOMPARE(readLine(socket), QByteArray("error quit takes no arguments"));
    // Requests are case-sensitive, so this is an unknown word and not a stop.
    QCOMPARE(readLine(socket), QByteArray("error unknown request \"STOP\""));
    QCOMPARE(readLine(socket), QByteArray("error request is not UTF-8 text"));
    QCOMPARE(readLine(socket), QByteArray("error empty request"));
    // The line of two blanks is not reported as empty: its blanks are dropped, and what remains is
    // looked up as a request with an empty name.
    QCOMPARE(readLine(socket), QByteArray("error unknown request \"\""));
    // After six bad lines the same connection still answers a proper one, so errors within a line
    // do not cost the client its connection.
    const std::optional<ControlMessage> state = parseControlMessage(readLine(socket));
    QVERIFY(state && state->kind == ControlMessage::Kind::ok);
    QVERIFY(decodeServerInfo(state->payload)->running);
    QVERIFY(Processes::exists(server));

    // A request line without end cannot be framed: one error, then closed.
    socket.write(QByteArray(4096, 's'));
    // Bad lines can be skipped because their ends are known. Here 4096 bytes came without a line
    // feed, so there is no place from which to read on.
    QCOMPARE(readLine(socket), QByteArray("error request too long"));
    QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);

    QCOMPARE(instance.run({QStringLiteral("status")}).exitCode, 0);
    QVERIFY(Processes::exists(server));
}

void ControlCommandsTest::secondStartHandsOver() {
    TestWorld world;
    world.setAutoStart(true);
    HeadlessInstance first(world);
    QVERIFY(first.start());
    const qint32 server = first.waitForEtserverPid();
    QVERIFY(server > 0);
    QTRY_VERIFY(Processes::exists(server));

    // Same user, same folders: a second supervisor would find the first
    // one's etserver as a stray and kill it.
    const CommandResult second = first.run({QStringLiteral("--headless")}, 20000);
    // It must have ended by itself: a second instance that really took up work would run until the
    // time limit.
    QVERIFY(second.finished);
    QCOMPARE(second.exitCode, 0);
    QCOMPARE(second.out, ControlTexts::handedOver(first.process().processId()) + u'\n');
    QVERIFY(Processes::exists(server));
    // The pid file still names the first server, so the second process neither replaced that
    // server nor rewrote the file.
    QCOMPARE(first.etserverPid(), server);
    QVERIFY(first.process().state() == QProcess::Running);
    // The cleanup of strays leaves this entry in the log; its absence shows that no such search
    // claimed the running server.
    QVERIFY(!first.run({QStringLiteral("logs")}).out.contains(ServerTexts::logOrphansCleaned()));
    QCOMPARE(first.run({QStringLiteral("status")}).exitCode, 0);
}

void ControlCommandsTest::staleSocketIsTakenOver() {
    TestWorld world;
    HeadlessInstance instance(world);
    QVERIFY(makePrivateFolder(instance.runtimeDir()));
    QVERIFY(makeStaleSocket(instance.socketPath()));
    QVERIFY(QFileInfo::exists(instance.socketPath()));

    // Nobody behind it: not running.
    const CommandResult before = instance.run({QStringLiteral("status")});
    QCOMPARE(before.exitCode, 1);
    QCOMPARE(before.err, ControlTexts::notRunning() + u'\n');

    QVERIFY(instance.start());
    QCOMPARE(instance.run({QStringLiteral("stop")}).exitCode, 0);
}

// A program holds the lock and takes connections, but never answers: the
// start asks it again and again, and SIGTERM meanwhile ends the start at
// once, quietly, as it would end the program.
void ControlCommandsTest::signalEndsAStartWaitingForASilentHolder() {
    TestWorld world;
    HeadlessInstance instance(world);
    QVERIFY(makePrivateFolder(instance.runtimeDir()));
    InstanceLock holder(instance.runtimeDir() + QStringLiteral("/instance.lock"));
    QVERIFY(holder.tryLock());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = unixAddress(instance.socketPath());
    QCOMPARE(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    QCOMPARE(::listen(listener, 64), 0);

    const std::unique_ptr<QProcess> start = instance.launch({QStringLiteral("--headless")});
    QVERIFY(start->waitForStarted());
    QTest::qWait(500); // well into its asking
    QCOMPARE(start->state(), QProcess::Running);
    QElapsedTimer clock;
    clock.start();
    ::kill(qint32(start->processId()), SIGTERM);
    QVERIFY(start->waitForFinished(2000));
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(start->exitStatus(), QProcess::NormalExit);
    QCOMPARE(start->exitCode(), 0);
    QCOMPARE(start->readAllStandardError(), QByteArray());
    ::close(listener);
}

QTEST_GUILESS_MAIN(ControlCommandsTest)
#include "tst_controlcommands.moc"
