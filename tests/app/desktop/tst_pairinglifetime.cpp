// One pairing lifetime for every place that starts pairing: the tray menu,
// the setup page and `tarvikmac pair` (the panel has its Quick test). Each
// session ends once, for one reason, and the code shown then no longer
// works for a phone over real HTTP.
#include "HeadlessInstance.h"
#include "app/control/ControlTexts.h"
#include "app/desktop/TrayController.h"
#include "core/PairingEndTexts.h"
#include "core/PairingSession.h"
#include "core/Preferences.h"
#include "server/ServerManager.h"
#include "support/TestSupport.h"
#include "ui/onboarding/OnboardingFlow.h"

#include <QAction>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <chrono>
#include <memory>

#include <csignal>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr auto kShortLifetime = 600ms;

const QByteArray kKey =
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGRlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKD phone";

enum class Entry { trayMenu, setupPage, setupPageClosed, pairCommand };
enum class Ending { expires, cancelled, paired, tenWrongCodes, serverStopped };

// What a phone gets for a pairing request: the status line, or nothing
// when nobody listens. Sent from `source`, a loopback address of its own,
// as separate phones on the LAN would be.
QByteArray phonePairs(quint16 port, const QString& code,
                      const QString& source = QStringLiteral("127.0.0.1")) {
    return pairFrom(port, code, source, "Table Phone", kKey);
}

QString otherCode(const QString& code) {
    return code == u"000000" ? u"000001"_s : u"000000"_s;
}

// Ten wrong codes, each from an address of its own.
void sendTenWrongCodes(quint16 port, const QString& code) {
    for (int i = 0; i < 10; ++i)
        phonePairs(port, otherCode(code), QStringLiteral("127.0.0.%1").arg(20 + i));
}

// What the phone gets with the code that was shown, once the session ended.
QByteArray expectedAfter(Ending ending) {
    switch (ending) {
    case Ending::paired:        // the pairing dropped the listener
    case Ending::serverStopped: // and the server went with it
        return {};
    case Ending::expires:
    case Ending::cancelled:
    case Ending::tenWrongCodes:
        break;
    }
    return "HTTP/1.1 403 Forbidden";
}

PairingEndReason reasonOf(Ending ending) {
    switch (ending) {
    case Ending::expires:
        return PairingEndReason::expired;
    case Ending::cancelled:
        return PairingEndReason::cancelled;
    case Ending::paired:
        return PairingEndReason::paired;
    case Ending::tenWrongCodes:
        return PairingEndReason::tooManyWrongCodes;
    case Ending::serverStopped:
        break;
    }
    return PairingEndReason::serverStopped;
}

// `tarvikmac pair` against a headless instance with the short lifetime.
struct PairRun {
    std::unique_ptr<QProcess> process;
    QString code; // empty when none was shown
    QString seen; // what it printed up to the code
};

PairRun startPairCommand(HeadlessInstance& instance) {
    instance.setEnvironment(QStringLiteral("TARVIKMAC_PAIRING_LIFETIME_MS"),
                            QString::number(kShortLifetime.count()));
    PairRun run;
    if (!instance.start())
        return run;
    run.process = instance.launch({QStringLiteral("pair")});
    static const QRegularExpression codeLine(QStringLiteral("^[0-9]{6}$"));
    run.code = waitForLine(*run.process, run.seen, 10000,
                           [](const QString& line) { return codeLine.match(line).hasMatch(); });
    return run;
}

} // namespace

class PairingLifetimeTest : public QObject {
    Q_OBJECT
private slots:
    void endings_data();
    void endings();
    void codeThatExpiredWhileStoppedNeverPairs();

private:
    void inProcess(Entry entry, Ending ending);
    void pairCommand(Ending ending);
};

void PairingLifetimeTest::endings_data() {
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<Ending>("ending");
    const std::pair<const char*, Entry> entries[] = {
        {"tray menu", Entry::trayMenu},
        {"setup page", Entry::setupPage},
        {"closed setup window", Entry::setupPageClosed},
        {"tarvikmac pair", Entry::pairCommand}};
    const std::pair<const char*, Ending> endings[] = {{"expires", Ending::expires},
                                                      {"cancelled", Ending::cancelled},
                                                      {"paired", Ending::paired},
                                                      {"ten wrong codes", Ending::tenWrongCodes},
                                                      {"server stopped", Ending::serverStopped}};
    for (const auto& [entryName, entry] : entries) {
        for (const auto& [endingName, ending] : endings) {
            QTest::addRow("%s, %s", entryName, endingName) << entry << ending;
        }
    }
}

void PairingLifetimeTest::endings() {
    QFETCH(Entry, entry);
    QFETCH(Ending, ending);
    if (entry == Entry::pairCommand)
        pairCommand(ending);
    else
        inProcess(entry, ending);
}

void PairingLifetimeTest::inProcess(Entry entry, Ending ending) {
    TestWorld world;
    world.mutableConfig().pairingLifetime = kShortLifetime;
    world.setAutoStart(true);
    ServerManager manager(world.config());
    QTRY_VERIFY(manager.isRunning());
    const quint16 port = world.config().pairingPort;
    TrayController tray(&manager);
    OnboardingFlow flow;
    flow.setManager(&manager);
    flow.setPreferences(manager.preferences());
    flow.setIsShown(entry != Entry::setupPageClosed);
    QSignalSpy ended(manager.pairingSession(), &PairingSession::pairingEnded);

    if (entry == Entry::trayMenu) {
        tray.pairAction()->trigger();
    } else {
        flow.restart();
        flow.goForward();
        flow.goForward();
        flow.startPairing();
        QCOMPARE(flow.stepCase(), OnboardingFlow::Step::Pairing);
        QCOMPARE(flow.pairingCode(), manager.pairingSession()->pairingCode());
    }
    QVERIFY(manager.pairingSession()->isPairing());
    const QString code = manager.pairingSession()->pairingCode();
    QVERIFY(manager.pairingSession()->pairingExpiresAt().isValid());

    switch (ending) {
    case Ending::expires:
        QVERIFY(ended.wait(3000));
        break;
    case Ending::cancelled:
        manager.pairingSession()->stopPairing();
        break;
    case Ending::paired:
        QCOMPARE(phonePairs(port, code), "HTTP/1.1 200 OK");
        QVERIFY(ended.count() > 0 || ended.wait(3000));
        break;
    case Ending::tenWrongCodes:
        sendTenWrongCodes(port, code);
        break;
    case Ending::serverStopped:
        manager.stopServer();
        break;
    }
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.first().first().value<PairingEndReason>(), reasonOf(ending));

    const bool renewed = entry == Entry::setupPage && ending == Ending::expires;
    // Under a renewed code the old one is simply a wrong code.
    QCOMPARE(phonePairs(port, code),
             renewed ? QByteArray("HTTP/1.1 401 Unauthorized") : expectedAfter(ending));
    if (renewed) {
        // A page on screen shows a new code for a new lifetime, which works.
        QVERIFY(manager.pairingSession()->isPairing());
        QCOMPARE(flow.pairingCode(), manager.pairingSession()->pairingCode());
        QCOMPARE(flow.pairingExpiresAt(), manager.pairingSession()->pairingExpiresAt());
        QVERIFY(flow.pairingExpiresAt() > QDateTime::currentDateTimeUtc());
        QCOMPARE(phonePairs(port, manager.pairingSession()->pairingCode()), "HTTP/1.1 200 OK");
        QTRY_COMPARE(flow.stepCase(), OnboardingFlow::Step::Success);
        return;
    }
    QVERIFY(!manager.pairingSession()->isPairing());
    QVERIFY(!manager.pairingSession()->pairingExpiresAt().isValid());
    if (entry == Entry::trayMenu)
        return;
    // The setup page says why, or moves on to the phone's name.
    if (ending == Ending::paired) {
        QTRY_COMPARE(flow.stepCase(), OnboardingFlow::Step::Success);
        QCOMPARE(flow.deviceName(), u"Table Phone");
    } else {
        QVERIFY(flow.isPairingStopped());
        QCOMPARE(flow.pairingEndText(), PairingEndTexts::textFor(reasonOf(ending)));
    }
    if (entry == Entry::setupPageClosed) {
        // Nothing renews behind a closed window, however long it waits.
        QTest::qWait(int(2 * kShortLifetime.count()));
        QVERIFY(!manager.pairingSession()->isPairing());
        QCOMPARE(manager.pairingSession()->pairingCode(), code);
    }
    manager.stopServer();
}

void PairingLifetimeTest::pairCommand(Ending ending) {
    TestWorld world;
    world.setAutoStart(true);
    HeadlessInstance instance(world);
    PairRun run = startPairCommand(instance);
    QVERIFY2(!run.code.isEmpty(), qPrintable(run.seen));
    const quint16 port = world.config().pairingPort;
    const QString& code = run.code;
    QString& seen = run.seen;
    QProcess* const pair = run.process.get();

    switch (ending) {
    case Ending::expires:
        break;
    case Ending::cancelled: {
        // The user stops pairing in TarvikMac (another client of its socket).
        QLocalSocket control;
        control.connectToServer(instance.socketPath());
        QVERIFY(control.waitForConnected(3000));
        control.write("unpair\n");
        QVERIFY(control.waitForBytesWritten(3000));
        QVERIFY(control.waitForReadyRead(3000));
        break;
    }
    case Ending::paired:
        QCOMPARE(phonePairs(port, code), "HTTP/1.1 200 OK");
        break;
    case Ending::tenWrongCodes:
        sendTenWrongCodes(port, code);
        break;
    case Ending::serverStopped:
        QCOMPARE(instance.run({QStringLiteral("stop")}).exitCode, 0);
        break;
    }
    // It may have ended already, while the phone's answer was awaited.
    QVERIFY(pair->state() == QProcess::NotRunning || pair->waitForFinished(10000));
    const QString out = seen + QString::fromUtf8(pair->readAllStandardOutput());
    const QString err = QString::fromUtf8(pair->readAllStandardError());
    if (ending == Ending::paired) {
        QCOMPARE(pair->exitCode(), 0);
        QVERIFY2(out.endsWith(ControlTexts::pairedWith(u"Table Phone"_s) + u'\n'), qPrintable(out));
    } else {
        QCOMPARE(pair->exitCode(), 1);
        QCOMPARE(err, PairingEndTexts::textFor(reasonOf(ending)) + u'\n');
    }
    QCOMPARE(phonePairs(port, code), expectedAfter(ending));
}

// The program stopped (SIGSTOP, as a debugger or a frozen desktop would)
// past its code's lifetime, a phone's request waiting in the backlog; once
// it runs again, the request is decided on the clock, not on whether the
// timer that ends the session has run yet.
void PairingLifetimeTest::codeThatExpiredWhileStoppedNeverPairs() {
    TestWorld world;
    world.setAutoStart(true);
    HeadlessInstance instance(world);
    PairRun run = startPairCommand(instance);
    QVERIFY2(!run.code.isEmpty(), qPrintable(run.seen));
    const quint16 port = world.config().pairingPort;
    const QString& code = run.code;
    QProcess* const pair = run.process.get();

    const pid_t program = pid_t(instance.process().processId());
    QCOMPARE(::kill(program, SIGSTOP), 0);
    QTest::qWait(int(2 * kShortLifetime.count()));
    QTcpSocket phone;
    phone.connectToHost(QHostAddress::LocalHost, port);
    // The kernel completes the handshake for a stopped listener.
    const bool connected = phone.waitForConnected(3000);
    phone.write("POST /pair?token=" + code.toUtf8() +
                " HTTP/1.1\r\nX-Device-Name: Late Phone\r\nContent-Length: " +
                QByteArray::number(kKey.size()) + "\r\n\r\n" + kKey);
    phone.waitForBytesWritten(1000);
    QCOMPARE(::kill(program, SIGCONT), 0);
    QVERIFY(connected);
    QByteArray answer;
    QVERIFY(QTest::qWaitFor(
        [&] {
            phone.waitForReadyRead(50);
            answer += phone.readAll();
            return phone.state() == QAbstractSocket::UnconnectedState;
        },
        5000));
    answer += phone.readAll();
    QCOMPARE(answer.left(answer.indexOf("\r\n")), "HTTP/1.1 403 Forbidden");
    QVERIFY(!readAll(world.home() + QStringLiteral("/.ssh/authorized_keys")).contains(kKey));

    // `tarvikmac pair` and the program agree: the code expired.
    QVERIFY(pair->state() == QProcess::NotRunning || pair->waitForFinished(10000));
    QCOMPARE(pair->exitCode(), 1);
    QCOMPARE(QString::fromUtf8(pair->readAllStandardError()), PairingEndTexts::expired() + u'\n');
}

QTEST_MAIN(PairingLifetimeTest)
#include "tst_pairinglifetime.moc"
