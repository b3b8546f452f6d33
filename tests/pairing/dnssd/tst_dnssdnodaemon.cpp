// The advertisement with no Avahi daemon to be reached: the system bus
// address points at a socket that does not exist. The program must say so
// once, keep quiet while it retries, never block and withdraw cleanly.

#include "HeadlessEnvironment.h"
#include "pairing/DnsSdTexts.h"
#include "pairing/PairingTexts.h"
#include "platform/AvahiAdvertiser.h"
#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
const QString kType = QStringLiteral("_tarvik-terminal._tcp");

QStringList descriptions(const QSignalSpy& spy) {
    QStringList lines;
    for (const QList<QVariant>& arguments : spy)
        lines.append(
            DnsSdTexts::describe(arguments.at(0).value<DnsSdState>(), arguments.at(1).toString()));
    return lines;
}
} // namespace

class TestDnsSdNoDaemon : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void reportsMissingDaemonOnceAndWithdrawsCleanly();
    void missingLibraryReadsAsMissingDaemon();
    void commandsDoNotLoadAvahi_data();
    void commandsDoNotLoadAvahi();
    void headlessProgramServesWithoutDaemon();

private:
    QTemporaryDir m_dir;
};

void TestDnsSdNoDaemon::initTestCase() {
    QVERIFY(m_dir.isValid());
    // Read once by libdbus, so it is set before the first client exists.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS",
            "unix:path=" + m_dir.filePath(QStringLiteral("no_bus_here")).toUtf8());
}

void TestDnsSdNoDaemon::reportsMissingDaemonOnceAndWithdrawsCleanly() {
    auto staying = std::make_unique<AvahiAdvertiser>();
    AvahiAdvertiser withdrawing;
    QSignalSpy stayingStates(staying.get(), &AvahiAdvertiser::stateChanged);
    QSignalSpy stayingAdvertising(staying.get(), &AvahiAdvertiser::advertising);
    QSignalSpy withdrawingStates(&withdrawing, &AvahiAdvertiser::stateChanged);

    QElapsedTimer clock;
    clock.start();
    staying->publish(QStringLiteral("TarvikMac-test"), kType, 8080);
    // A second publish replaces the first and must not repeat the notice.
    staying->publish(QStringLiteral("TarvikMac-test"), kType, 8081);
    withdrawing.publish(QStringLiteral("TarvikMac-other"), kType, 8080);
    QVERIFY2(clock.elapsed() < 1000, "publish() must not wait for the daemon");
    withdrawing.withdraw();
    withdrawing.withdraw(); // twice is harmless

    // Long enough for the quiet retries to have run at least once.
    QTest::qWait(6000);
    QCOMPARE(descriptions(stayingStates), QStringList{DnsSdTexts::daemonNotRunning()});
    QCOMPARE(stayingAdvertising.size(), 0);
    QVERIFY(!staying->isEstablished());
    QCOMPARE(descriptions(withdrawingStates),
             (QStringList{DnsSdTexts::daemonNotRunning(), DnsSdTexts::withdrawn()}));

    // Destroyed while still retrying: quiet and without a crash.
    staying.reset();
    QTest::qWait(100);
}

// Avahi's library is opened only when announcing; one that cannot be
// opened must not crash or block, and reads as no daemon, said once.
void TestDnsSdNoDaemon::missingLibraryReadsAsMissingDaemon() {
    AvahiAdvertiser advertiser(QByteArrayLiteral("libtarvik-test-no-such-avahi.so.3"));
    QSignalSpy states(&advertiser, &AvahiAdvertiser::stateChanged);
    QSignalSpy advertising(&advertiser, &AvahiAdvertiser::advertising);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("libtarvik-test-no-such-avahi")));
    advertiser.publish(QStringLiteral("TarvikMac-test"), kType, 8080);
    advertiser.publish(QStringLiteral("TarvikMac-test"), kType, 8081);
    QTest::qWait(6000); // past a retry
    advertiser.withdraw();
    QCOMPARE(descriptions(states),
             (QStringList{DnsSdTexts::daemonNotRunning(), DnsSdTexts::withdrawn()}));
    QCOMPARE(advertising.size(), 0);
    QVERIFY(!advertiser.isEstablished());
}

// What never announces never loads Avahi (nor D-Bus behind it): the loader
// names every library it opens.
void TestDnsSdNoDaemon::commandsDoNotLoadAvahi_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("version") << QStringList{QStringLiteral("--version")};
    QTest::newRow("help") << QStringList{QStringLiteral("--help")};
    QTest::newRow("status, none running") << QStringList{QStringLiteral("status")};
    QTest::newRow("stop, none running") << QStringList{QStringLiteral("stop")};
}

void TestDnsSdNoDaemon::commandsDoNotLoadAvahi() {
    QFETCH(QStringList, arguments);
    TestWorld home;
    QVERIFY(home.isValid());
    QProcessEnvironment environment = headlessEnvironment(home);
    environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TARVIK_EXECUTABLE), arguments);
    QVERIFY(program.waitForFinished(10000));
    const QByteArray loads = program.readAllStandardError();
    QVERIFY2(loads.contains("libQt6Core"), "the loader's trace is missing");
    QVERIFY2(!loads.contains("libavahi") && !loads.contains("libdbus"), loads.constData());
}

// The real program: one notice on the console, and the phone can still
// reach the status page by address.
void TestDnsSdNoDaemon::headlessProgramServesWithoutDaemon() {
    TestWorld home;
    QVERIFY(home.isValid());
    const quint16 pairingPort = home.config().pairingPort;
    const QProcessEnvironment environment = headlessEnvironment(home);

    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(TARVIK_EXECUTABLE), {QStringLiteral("--headless")});
    const QString notice = PairingTexts::state(DnsSdTexts::daemonNotRunning());
    QByteArray output;
    const QDeadlineTimer deadline(15000);
    while (!output.contains(notice.toUtf8()) && !deadline.hasExpired() &&
           program.state() != QProcess::NotRunning) {
        program.waitForReadyRead(50);
        output += program.readAllStandardOutput();
    }
    QVERIFY2(output.contains(notice.toUtf8()), output.constData());

    QTcpSocket phone;
    phone.connectToHost(QStringLiteral("127.0.0.1"), pairingPort);
    QVERIFY(phone.waitForConnected(5000));
    phone.write("GET /status HTTP/1.1\r\nHost: mac\r\n\r\n");
    QByteArray answer;
    while (phone.waitForReadyRead(5000))
        answer += phone.readAll();
    QVERIFY2(answer.startsWith("HTTP/1.1 200 OK\r\n"), answer.constData());

    // Past a quiet retry: still the one notice, and no announcement.
    QTest::qWait(6000);
    output += program.readAllStandardOutput();
    QCOMPARE(output.count(notice.toUtf8()), 1);
    QVERIFY(!output.contains(PairingTexts::advertising(QStringLiteral("TarvikMac-")).toUtf8()));
    program.terminate();
    QVERIFY(program.waitForFinished(10000));
}

QTEST_GUILESS_MAIN(TestDnsSdNoDaemon)
#include "tst_dnssdnodaemon.moc"
