#include "app/SingleInstance.h"
#include "app/control/ControlProtocol.h"
#include "app/control/ControlServer.h"
#include "app/control/ControlTexts.h"
#include "app/desktop/ColorScheme.h"
#include "app/desktop/TrayHosts.h"
#include "core/PairingSession.h"
#include "pairing/PairingListener.h"
#include "platform/InstanceLock.h"
#include "platform/Processes.h"
#include "server/ServerManager.h"
#include "server/ServerTexts.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLocalSocket>
#include <QPalette>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {
// What a user notices as a frozen program.
constexpr qint64 kAnswerLimitMs = 100;
constexpr int kStrays = 10;

// The slow outside things the program meets.
enum class Slow {
    serverIgnoringTerm,
    tenStrayServers,
    staleInstanceLock,
    silentInstanceHolder,
    clientThatNeverReads,
    portalThatNeverAnswers,
    trayWatcherThatNeverAnswers,
    avahiThatNeverAnswers,
};
// How long the claim in the silent holder's row may ask.
constexpr int kSilentClaimMs = 1000;

// How long, from `clock`'s start, each of the three took to be answered;
// -1 for one that never was.
struct Answers {
    qint64 control = -1;
    qint64 status = -1;
    qint64 window = -1;
};

// Asks the three at once, as a user, a phone and a script would, and turns
// the event loop until each has its answer (or two seconds have passed).
Answers askAll(ServerManager& manager, const QString& controlSocket, const QElapsedTimer& clock) {
    Answers answers;
    QLocalSocket control;
    QByteArray controlReply;
    QObject::connect(&control, &QLocalSocket::readyRead, [&] {
        controlReply += control.readAll();
        if (answers.control < 0 && controlReply.contains('\n'))
            answers.control = clock.elapsed();
    });
    control.connectToServer(controlSocket);
    control.write(requestLine(ControlCommand::server));

    // The phone's request, or, while no listener is up (a stop drops it
    // first), the same document through the control socket.
    QTcpSocket phone;
    QLocalSocket statusControl;
    QByteArray statusReply;
    QObject::connect(&phone, &QTcpSocket::connected,
                     [&] { phone.write("GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"); });
    QObject::connect(&phone, &QTcpSocket::readyRead, [&] {
        statusReply += phone.readAll();
        if (answers.status < 0 && statusReply.contains("\r\n\r\n"))
            answers.status = clock.elapsed();
    });
    QObject::connect(&statusControl, &QLocalSocket::readyRead, [&] {
        statusReply += statusControl.readAll();
        if (answers.status < 0 && statusReply.contains('\n'))
            answers.status = clock.elapsed();
    });
    if (manager.pairingSession()->listener()) {
        phone.connectToHost(QHostAddress::LocalHost,
                            manager.pairingSession()->listener()->boundPort());
    } else {
        statusControl.connectToServer(controlSocket);
        statusControl.write(requestLine(ControlCommand::status));
    }

    // What the panel's "Pair New Device" calls, from the event loop.
    QTimer::singleShot(0, &manager, [&] {
        manager.pairingSession()->startPairing();
        if (!manager.pairingSession()->pairingCode().isEmpty())
            answers.window = clock.elapsed();
    });
    // Whatever is missing then shows as -1.
    [[maybe_unused]] const bool all = QTest::qWaitFor(
        [&] { return answers.control >= 0 && answers.status >= 0 && answers.window >= 0; }, 2000);
    return answers;
}

sockaddr_un unixAddress(const QString& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    std::memcpy(address.sun_path, bytes.constData(),
                std::min(size_t(bytes.size()), sizeof address.sun_path - 1));
    return address;
}

// The desktop's portal and tray watcher, and the Avahi daemon, on a bus of
// the test's own (the session bus and the system bus alike): they take
// every call and answer none until released.
class SilentDesktop : public QDBusVirtualObject {
public:
    ~SilentDesktop() override {
        QDBusConnection::disconnectFromBus(kConnection);
        if (m_bus.state() != QProcess::NotRunning) {
            m_bus.terminate();
            m_bus.waitForFinished(3000);
        }
    }
    // Before this process first uses the session bus; empty when it could.
    QString start() {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            return QStringLiteral("needs dbus-daemon (package dbus)");
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"),
                     QStringLiteral("--print-address=1")});
        if (!m_bus.waitForReadyRead(5000))
            return QStringLiteral("dbus-daemon did not start");
        const QByteArray address = m_bus.readLine().trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
        QDBusConnection silent =
            QDBusConnection::connectToBus(QString::fromUtf8(address), kConnection);
        if (!silent.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath) ||
            !silent.registerService(QStringLiteral("org.freedesktop.portal.Desktop")) ||
            !silent.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")) ||
            !silent.registerService(QStringLiteral("org.freedesktop.Avahi")))
            return QStringLiteral("could not serve on the test's bus");
        return {};
    }
    int calls = 0;

    // Every call held so far, and any later one, fails at once.
    void release() {
        m_released = true;
        for (const QDBusMessage& call : std::exchange(m_held, {}))
            refuse(call);
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        ++calls;
        if (m_released)
            refuse(message);
        else
            m_held << message;
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

private:
    void refuse(const QDBusMessage& call) {
        QDBusConnection(kConnection)
            .send(call.createErrorReply(QDBusError::Failed, QStringLiteral("released")));
    }

    static inline const QString kConnection = QStringLiteral("silent-desktop");
    QProcess m_bus;
    QList<QDBusMessage> m_held;
    bool m_released = false;
};

struct StrayGuard {
    qint32 pid = 0;
    ~StrayGuard() {
        if (pid > 0 && Processes::exists(pid))
            ::kill(pid, SIGKILL);
    }
};
} // namespace

Q_DECLARE_METATYPE(Slow)

// While the program waits for something slow outside it, the control
// socket, the phone's status request and a window's action are answered.
class AnswersWhileWaitingTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void answeredWithin100ms_data();
    void answeredWithin100ms();

private:
    SilentDesktop m_desktop;
    QString m_noDesktop;
};

void AnswersWhileWaitingTest::initTestCase() {
    m_noDesktop = m_desktop.start();
}

void AnswersWhileWaitingTest::answeredWithin100ms_data() {
    QTest::addColumn<Slow>("slow");
    QTest::newRow("a server that ignores SIGTERM") << Slow::serverIgnoringTerm;
    QTest::newRow("ten stray servers that ignore SIGTERM") << Slow::tenStrayServers;
    QTest::newRow("an instance lock held by a program that never answers")
        << Slow::staleInstanceLock;
    QTest::newRow("an instance lock held by a program that accepts and never answers")
        << Slow::silentInstanceHolder;
    QTest::newRow("a control client that never reads") << Slow::clientThatNeverReads;
    QTest::newRow("a desktop portal that never answers") << Slow::portalThatNeverAnswers;
    QTest::newRow("a tray watcher that never answers") << Slow::trayWatcherThatNeverAnswers;
    QTest::newRow("an Avahi daemon that never answers") << Slow::avahiThatNeverAnswers;
}

void AnswersWhileWaitingTest::answeredWithin100ms() {
    QFETCH(Slow, slow);
    const bool asksDesktop = slow == Slow::portalThatNeverAnswers ||
                             slow == Slow::trayWatcherThatNeverAnswers ||
                             slow == Slow::avahiThatNeverAnswers;
    if (asksDesktop && !m_noDesktop.isEmpty())
        QSKIP(qPrintable(m_noDesktop));
    TestWorld world;
    world.setAutoStart(true);
    const ConsoleCapture console; // the flood's lines stay off the test's output
    // Each reply to "logs" as long as the log's window: a few fill the socket.
    ScopedEnv flood("FAKE_ETSERVER_FLOOD_BYTES",
                    slow == Slow::clientThatNeverReads ? "100000" : "0");
    ScopedEnv ignoreTerm("FAKE_ETSERVER_IGNORE_TERM", slow == Slow::serverIgnoringTerm ? "1" : "");
    const QString socketPath = world.path() + QStringLiteral("/control.socket");
    ControlServer control;
    QVERIFY(!control.listen(socketPath));
    QSignalSpy quitRequested(&control, &ControlServer::quitRequested);

    std::vector<std::unique_ptr<StrayGuard>> strays;
    if (slow == Slow::tenStrayServers) {
        for (int i = 0; i < kStrays; ++i) {
            strays.push_back(std::make_unique<StrayGuard>());
            strays.back()->pid =
                world.startStrayServer({QStringLiteral("FAKE_ETSERVER_NO_PIDFILE=1"),
                                        QStringLiteral("FAKE_ETSERVER_IGNORE_TERM=1")});
        }
        for (const auto& stray : strays)
            QVERIFY2(Processes::exists(stray->pid), qPrintable(QString::number(stray->pid)));
    }

    QElapsedTimer clock;
    std::unique_ptr<ServerManager> manager;
    const auto makeManager = [&] {
        AppConfig config = world.config();
        config.advertiseService = slow == Slow::avahiThatNeverAnswers;
        manager = std::make_unique<ServerManager>(config);
        control.setServerManager(manager.get());
    };
    // These two begin as the manager starts.
    const bool slowAtStart = slow == Slow::tenStrayServers || slow == Slow::avahiThatNeverAnswers;
    if (!slowAtStart) {
        makeManager();
        QVERIFY(QTest::qWaitFor([&] { return manager->isRunning(); }, 5000));
        QVERIFY(manager->pairingSession()->listener());
        QTest::qWait(200); // its start-up output read
    }

    const QString otherFolder = world.path() + QStringLiteral("/other");
    QVERIFY(QDir().mkpath(otherFolder));
    const ControlEndpoint other{otherFolder,
                                otherFolder + QStringLiteral("/control.socket"),
                                otherFolder + QStringLiteral("/control.lock"),
                                {}};
    auto staleHolder = std::make_unique<InstanceLock>(other.lockPath);
    InstanceClaimer claimer(other, slow == Slow::silentInstanceHolder
                                       ? kSilentClaimMs
                                       : InstanceClaimer::kClaimTimeoutMs);
    int silentListener = -1;
    int neverReads = -1;
    std::unique_ptr<ColorScheme> colorScheme;
    std::unique_ptr<TrayHosts> trayHosts;
    const int desktopCalls = m_desktop.calls;

    // The slow thing begins: each call returns at once, or this fails.
    clock.start();
    switch (slow) {
    case Slow::serverIgnoringTerm:
        manager->stopServer();
        break;
    case Slow::tenStrayServers:
    case Slow::avahiThatNeverAnswers:
        makeManager();
        break;
    case Slow::staleInstanceLock:
        QVERIFY(staleHolder->tryLock());
        claimer.start();
        break;
    case Slow::silentInstanceHolder: {
        QVERIFY(staleHolder->tryLock());
        // Connections are taken into the backlog; nothing is ever said.
        silentListener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = unixAddress(other.socketPath);
        QCOMPARE(
            ::bind(silentListener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        QCOMPARE(::listen(silentListener, 64), 0);
        claimer.start();
        break;
    }
    case Slow::clientThatNeverReads: {
        neverReads = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = unixAddress(socketPath);
        QCOMPARE(::connect(neverReads, reinterpret_cast<const sockaddr*>(&address), sizeof address),
                 0);
        // More replies than the socket holds, then a quit behind them.
        const QByteArray requests =
            requestLine(ControlCommand::logs).repeated(40) + requestLine(ControlCommand::quit);
        QCOMPARE(::send(neverReads, requests.constData(), size_t(requests.size()), MSG_NOSIGNAL),
                 ssize_t(requests.size()));
        break;
    }
    case Slow::portalThatNeverAnswers:
        colorScheme = std::make_unique<ColorScheme>();
        break;
    case Slow::trayWatcherThatNeverAnswers:
        trayHosts = std::make_unique<TrayHosts>();
        break;
    }

    const Answers answers = askAll(*manager, socketPath, clock);
    const QString seen = QStringLiteral("control %1 ms, status %2 ms, window %3 ms")
                             .arg(answers.control)
                             .arg(answers.status)
                             .arg(answers.window);
    QVERIFY2(answers.control >= 0 && answers.control < kAnswerLimitMs, qPrintable(seen));
    QVERIFY2(answers.status >= 0 && answers.status < kAnswerLimitMs, qPrintable(seen));
    QVERIFY2(answers.window >= 0 && answers.window < kAnswerLimitMs, qPrintable(seen));
    manager->pairingSession()->stopPairing();

    // It was still under way throughout, and ends as it should.
    switch (slow) {
    case Slow::serverIgnoringTerm: {
        QVERIFY(manager->isStopping());
        QVERIFY(QTest::qWaitFor([&] { return !manager->isStopping(); }, 5000));
        // The stop's lines in their order, whatever was said between them.
        const QStringList lines = manager->logs().split(u'\n');
        const qsizetype stopping = lines.indexOf(QRegularExpression(
            QStringLiteral("^\\[TarvikMac\\] Stopping server \\(PID \\d+\\)\\.\\.\\.$")));
        const qsizetype forced = lines.indexOf(ServerTexts::logForceKilling().trimmed());
        const qsizetype stopped = lines.indexOf(ServerTexts::logStopped().trimmed());
        QVERIFY2(stopping >= 0 && stopping < forced && forced < stopped,
                 qPrintable(manager->logs()));
        break;
    }
    case Slow::tenStrayServers:
        QVERIFY2(manager->isCleaningUp(), qPrintable(manager->logs()));
        QVERIFY(!manager->isRunning()); // the start waits for the strays
        for (const auto& stray : strays)
            ::kill(stray->pid, SIGKILL);
        QVERIFY(QTest::qWaitFor([&] { return !manager->isCleaningUp(); }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return manager->isRunning(); }, 5000));
        break;
    case Slow::staleInstanceLock: {
        QVERIFY(!claimer.isFinished());
        staleHolder.reset();
        QVERIFY(QTest::qWaitFor([&] { return claimer.isFinished(); }, 2000));
        const InstanceClaim claim = claimer.takeClaim();
        QCOMPARE(claim.outcome, InstanceClaim::Outcome::owner);
        break;
    }
    case Slow::silentInstanceHolder: {
        QVERIFY(!claimer.isFinished());
        // It gives up at its limit, says why, and starts no second program.
        QVERIFY(QTest::qWaitFor([&] { return claimer.isFinished(); }, kSilentClaimMs + 1000));
        QVERIFY2(clock.elapsed() < kSilentClaimMs + 500,
                 qPrintable(QString::number(clock.elapsed())));
        const InstanceClaim claim = claimer.takeClaim();
        QCOMPARE(claim.outcome, InstanceClaim::Outcome::failed);
        QCOMPARE(claim.message, ControlTexts::ownerSilent(other.lockPath));
        QVERIFY(!claim.server);
        ::close(silentListener);
        break;
    }
    case Slow::clientThatNeverReads:
        QCOMPARE(quitRequested.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(quitRequested.count(), 1, 3000);
        ::close(neverReads);
        break;
    case Slow::portalThatNeverAnswers:
        // Asked, and given up on at its time limit: the light windows stay.
        QCOMPARE(m_desktop.calls, desktopCalls + 1);
        QVERIFY(!colorScheme->isSettled());
        QTRY_VERIFY_WITH_TIMEOUT(colorScheme->isSettled(), 2000);
        QVERIFY(QGuiApplication::palette().color(QPalette::Window).lightness() >= 128);
        break;
    case Slow::trayWatcherThatNeverAnswers:
        // Given up on at its time limit, as no host.
        QCOMPARE(m_desktop.calls, desktopCalls + 1);
        QVERIFY(!trayHosts->isAnswered());
        QTRY_VERIFY_WITH_TIMEOUT(trayHosts->isAnswered(), 4000);
        QVERIFY(!trayHosts->statusNotifierHost());
        break;
    case Slow::avahiThatNeverAnswers:
        // Its daemon was asked and is still being waited for, elsewhere.
        QVERIFY(manager->pairingSession()->listener());
        QVERIFY(m_desktop.calls > desktopCalls);
        m_desktop.release();
        break;
    }
}

QTEST_MAIN(AnswersWhileWaitingTest)
#include "tst_answerswhilewaiting.moc"
