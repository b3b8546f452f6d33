// The advertisement against a real Avahi daemon, run only inside a network
// namespace the test makes, so no multicast leaves the machine. A small
// announcer program (dnssd_probe) and the real `tarvikmac --headless` run in
// the namespace on its private system bus; avahi-browse checks what the
// network sees.

#include "AvahiNamespace.h"

#include "HeadlessEnvironment.h"
#include "diagnostics/NetworkIdentity.h"
#include "pairing/DnsSdTexts.h"
#include "pairing/PairingTexts.h"
#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QTest>

#include <functional>

namespace {

const QString kType = QStringLiteral("_tarvik-terminal._tcp");
constexpr int kWaitMs = 15000;

QString serviceName() {
    return QStringLiteral("TarvikMac-") + getShortHostName();
}

// A program running inside the namespace whose standard output is read as
// lines; killed with the test if still running.
class NamespaceProcess {
public:
    NamespaceProcess(
        const AvahiNamespace& world, const QString& program, const QStringList& arguments,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        world.prepare(m_process, program, arguments, environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    ~NamespaceProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    QStringList lines() {
        m_output += m_process.readAllStandardOutput();
        return QString::fromUtf8(m_output).split(u'\n', Qt::SkipEmptyParts);
    }
    int count(const QString& line) { return int(lines().count(line)); }

    // Waits until `line` has been written `times` times in all.
    bool waitFor(const QString& line, int times = 1, int timeoutMs = kWaitMs) {
        const QDeadlineTimer deadline(timeoutMs);
        while (count(line) < times) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return count(line) >= times;
            m_process.waitForReadyRead(50);
        }
        return true;
    }
    void send(const QByteArray& command) { m_process.write(command + '\n'); }
    // The exit code once it has ended by itself, or -1.
    int waitForExit() {
        if (!m_process.waitForFinished(kWaitMs) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }
    bool terminate() {
        m_process.terminate();
        return m_process.waitForFinished(10000);
    }
    QString transcript() { return lines().join(u'\n'); }

private:
    QProcess m_process;
    QByteArray m_output;
};

class Announcer : public NamespaceProcess {
public:
    Announcer(const AvahiNamespace& world, const QString& name, quint16 port,
              const QStringList& options = {})
        : NamespaceProcess(world, QStringLiteral(TARVIK_DNSSD_PROBE),
                           QStringList{name, kType, QString::number(port)} + options) {}
    bool waitForState(const QString& state, int times = 1) {
        return waitFor(QStringLiteral("state: ") + state, times);
    }
    bool waitForAdvertising(const QString& name, int times = 1) {
        return waitFor(QStringLiteral("advertising: ") + name, times);
    }
};

bool hasService(const QList<BrowsedService>& services, const QString& name, quint16 port) {
    return std::any_of(services.begin(), services.end(), [&](const BrowsedService& service) {
        return service.name == name && service.type == kType && service.port == port;
    });
}

QString describe(const QList<BrowsedService>& services) {
    QStringList entries;
    for (const BrowsedService& service : services)
        entries.append(QStringLiteral("%1 %2 port %3 on %4/%5")
                           .arg(service.name, service.type)
                           .arg(service.port)
                           .arg(service.interfaceName, service.protocol));
    return entries.isEmpty() ? QStringLiteral("(nothing)") : entries.join(QStringLiteral("; "));
}

// Browses until `seen` matches what avahi-browse reports, or time runs out.
bool browseUntil(const AvahiNamespace& world,
                 const std::function<bool(const QList<BrowsedService>&)>& seen, QString* last) {
    const QDeadlineTimer deadline(kWaitMs);
    for (;;) {
        const QList<BrowsedService> services = world.browse(kType);
        *last = describe(services);
        if (seen(services))
            return true;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(200);
    }
}

} // namespace

// The namespace is either usable, or the machine says why not (skip), or
// something broke that must fail. CI sets TARVIK_REQUIRE_NETNS=1 so that a
// runner without the rights fails instead of skipping.
#define REQUIRE_NAMESPACE(world)                                                                   \
    do {                                                                                           \
        if (!(world).skipReason().isEmpty())                                                       \
            SKIP_WITHOUT_NAMESPACE((world).skipReason());                                          \
        QVERIFY2((world).error().isEmpty(), qPrintable((world).error()));                          \
    } while (false)

#define REQUIRE_AVAHI(world)                                                                       \
    do {                                                                                           \
        REQUIRE_NAMESPACE(world);                                                                  \
        QVERIFY2((world).startAvahi(), qPrintable((world).error()));                               \
    } while (false)

#define VERIFY_BROWSE(world, predicate)                                                            \
    do {                                                                                           \
        QString seen;                                                                              \
        QVERIFY2(browseUntil((world), (predicate), &seen),                                         \
                 qPrintable(QStringLiteral("avahi-browse: ") + seen));                             \
    } while (false)

class TestDnsSdNamespace : public QObject {
    Q_OBJECT
private slots:
    void browseOutputIsParsed();
    void advertisesUntilWithdrawn();
    void withdrawInsideTheSignalIsSafe();
    void waitsForDaemonThenRegisters();
    void renamesOnCollision();
    void renamesOnCollisionWithAnotherMachine();
    void registersAgainAfterDaemonRestart();
    void registersAgainAfterHostRename();
    void headlessProgramAdvertisesUntilStopped();
};

void TestDnsSdNamespace::browseOutputIsParsed() {
    const QByteArray output = "+;lo;IPv4;TarvikMac-vm;_tarvik-terminal._tcp;local\n"
                              "=;lo;IPv4;TarvikMac-vm\\032\\0352;_tarvik-terminal._tcp;local;"
                              "vm.local;127.0.0.1;8123;\n"
                              "=;lo;IPv4;a\\;b;_x._tcp;local;vm.local;127.0.0.1;9;\"t=1\"\n";
    const QList<BrowsedService> services = parseBrowseOutput(output);
    QCOMPARE(services.size(), 2);
    QCOMPARE(services[0].name, QStringLiteral("TarvikMac-vm #2"));
    QCOMPARE(services[0].port, quint16(8123));
    QCOMPARE(services[0].interfaceName, QStringLiteral("lo"));
}

void TestDnsSdNamespace::advertisesUntilWithdrawn() {
    AvahiNamespace world;
    REQUIRE_AVAHI(world);
    const quint16 port = freeTcpPort();
    Announcer announcer(world, serviceName(), port);
    QVERIFY2(announcer.waitForAdvertising(serviceName()), qPrintable(announcer.transcript()));
    QCOMPARE(announcer.count(QStringLiteral("state: ") + DnsSdTexts::established()), 1);
    VERIFY_BROWSE(world,
                  [&](const auto& services) { return hasService(services, serviceName(), port); });

    announcer.send("withdraw");
    QVERIFY(announcer.waitFor(QStringLiteral("done: withdraw")));
    QCOMPARE(announcer.count(QStringLiteral("state: ") + DnsSdTexts::withdrawn()), 1);
    VERIFY_BROWSE(world, [](const auto& services) { return services.isEmpty(); });

    // Published again by the same object, then gone with the process, which
    // ends cleanly (non-zero if the sanitizers find a leak).
    announcer.send("publish");
    QVERIFY2(announcer.waitForAdvertising(serviceName(), 2), qPrintable(announcer.transcript()));
    VERIFY_BROWSE(world,
                  [&](const auto& services) { return hasService(services, serviceName(), port); });
    announcer.send("quit");
    QCOMPARE(announcer.waitForExit(), 0);
    VERIFY_BROWSE(world, [](const auto& services) { return services.isEmpty(); });
}

// A receiver that withdraws while Avahi's callback is still on the stack:
// the group goes away there and then, and nothing touches it afterwards.
void TestDnsSdNamespace::withdrawInsideTheSignalIsSafe() {
    AvahiNamespace world;
    REQUIRE_AVAHI(world);
    const quint16 port = freeTcpPort();
    Announcer announcer(world, serviceName(), port,
                        {QStringLiteral("--withdraw-when-advertising")});
    QVERIFY2(announcer.waitForState(DnsSdTexts::withdrawn()), qPrintable(announcer.transcript()));
    VERIFY_BROWSE(world, [](const auto& services) { return services.isEmpty(); });
    announcer.send("quit");
    QCOMPARE(announcer.waitForExit(), 0);
}

void TestDnsSdNamespace::waitsForDaemonThenRegisters() {
    AvahiNamespace world;
    REQUIRE_NAMESPACE(world);
    const quint16 port = freeTcpPort();
    Announcer announcer(world, serviceName(), port);
    QVERIFY2(announcer.waitForState(DnsSdTexts::daemonNotRunning()),
             qPrintable(announcer.transcript()));
    QTest::qWait(1000);
    QCOMPARE(announcer.count(QStringLiteral("state: ") + DnsSdTexts::daemonNotRunning()), 1);

    QVERIFY2(world.startAvahi(), qPrintable(world.error()));
    QVERIFY2(announcer.waitForAdvertising(serviceName()), qPrintable(announcer.transcript()));
    VERIFY_BROWSE(world,
                  [&](const auto& services) { return hasService(services, serviceName(), port); });
}

void TestDnsSdNamespace::renamesOnCollision() {
    AvahiNamespace world;
    REQUIRE_AVAHI(world);
    const quint16 firstPort = freeTcpPort();
    const quint16 secondPort = freeTcpPort();
    Announcer first(world, serviceName(), firstPort);
    QVERIFY2(first.waitForAdvertising(serviceName()), qPrintable(first.transcript()));

    const QString alternative = serviceName() + QStringLiteral(" #2");
    Announcer second(world, serviceName(), secondPort);
    QVERIFY2(second.waitForAdvertising(alternative), qPrintable(second.transcript()));
    QCOMPARE(second.count(QStringLiteral("state: ") + DnsSdTexts::renamed(alternative)), 1);
    QCOMPARE(second.count(QStringLiteral("advertising: ") + serviceName()), 0);
    VERIFY_BROWSE(world, [&](const auto& services) {
        return hasService(services, serviceName(), firstPort) &&
               hasService(services, alternative, secondPort);
    });
}

// Another daemon on the same link already announces the name: this one's
// probe meets it on the network, the group reports a collision and the
// service is registered again under the alternative name.
void TestDnsSdNamespace::renamesOnCollisionWithAnotherMachine() {
    AvahiNamespace world;
    AvahiNamespace otherMachine;
    REQUIRE_NAMESPACE(world);
    REQUIRE_NAMESPACE(otherMachine);
    QVERIFY2(world.connectTo(otherMachine), qPrintable(world.error()));
    otherMachine.setHostName(QStringLiteral("tarvik-peer"));
    QVERIFY2(world.startAvahi(), qPrintable(world.error()));
    QVERIFY2(otherMachine.startAvahi(), qPrintable(otherMachine.error()));
    const quint16 theirPort = freeTcpPort();
    const quint16 ourPort = freeTcpPort();
    Announcer theirs(otherMachine, serviceName(), theirPort);
    QVERIFY2(theirs.waitForAdvertising(serviceName()), qPrintable(theirs.transcript()));
    VERIFY_BROWSE(world, [&](const auto& services) {
        return hasService(services, serviceName(), theirPort);
    });

    const QString alternative = serviceName() + QStringLiteral(" #2");
    Announcer ours(world, serviceName(), ourPort);
    QVERIFY2(ours.waitForAdvertising(alternative), qPrintable(ours.transcript()));
    QCOMPARE(ours.count(QStringLiteral("state: ") + DnsSdTexts::renamed(alternative)), 1);
    QCOMPARE(ours.count(QStringLiteral("advertising: ") + serviceName()), 0);
    VERIFY_BROWSE(world, [&](const auto& services) {
        return hasService(services, serviceName(), theirPort) &&
               hasService(services, alternative, ourPort);
    });
}

void TestDnsSdNamespace::registersAgainAfterDaemonRestart() {
    AvahiNamespace world;
    REQUIRE_AVAHI(world);
    const quint16 port = freeTcpPort();
    Announcer announcer(world, serviceName(), port);
    QVERIFY2(announcer.waitForAdvertising(serviceName()), qPrintable(announcer.transcript()));

    world.stopAvahi();
    QVERIFY2(announcer.waitForState(DnsSdTexts::daemonGone()), qPrintable(announcer.transcript()));
    QVERIFY2(world.startAvahi(), qPrintable(world.error()));
    QVERIFY2(announcer.waitForAdvertising(serviceName(), 2), qPrintable(announcer.transcript()));
    VERIFY_BROWSE(world,
                  [&](const auto& services) { return hasService(services, serviceName(), port); });
    // One outage, one notice.
    QCOMPARE(announcer.count(QStringLiteral("state: ") + DnsSdTexts::daemonGone()), 1);
    QCOMPARE(announcer.count(QStringLiteral("state: ") + DnsSdTexts::daemonNotRunning()), 0);
}

// A new host name sends the daemon back to registering; the service must be
// put back once it runs again, under the same name.
void TestDnsSdNamespace::registersAgainAfterHostRename() {
    AvahiNamespace world;
    REQUIRE_AVAHI(world);
    const quint16 port = freeTcpPort();
    Announcer announcer(world, serviceName(), port);
    QVERIFY2(announcer.waitForAdvertising(serviceName()), qPrintable(announcer.transcript()));

    NamespaceProcess rename(world, QStringLiteral("avahi-set-host-name"),
                            {QStringLiteral("tarvik-renamed")});
    QCOMPARE(rename.waitForExit(), 0);
    QVERIFY2(announcer.waitForAdvertising(serviceName(), 2), qPrintable(announcer.transcript()));
    VERIFY_BROWSE(world,
                  [&](const auto& services) { return hasService(services, serviceName(), port); });
}

void TestDnsSdNamespace::headlessProgramAdvertisesUntilStopped() {
    AvahiNamespace world;
    REQUIRE_AVAHI(world);
    TestWorld home;
    QVERIFY(home.isValid());
    const quint16 pairingPort = home.config().pairingPort;
    const QProcessEnvironment environment = headlessEnvironment(home);

    NamespaceProcess program(world, QStringLiteral(TARVIK_EXECUTABLE),
                             {QStringLiteral("--headless")}, environment);
    QVERIFY2(program.waitFor(PairingTexts::advertising(serviceName())),
             qPrintable(program.transcript()));
    VERIFY_BROWSE(world, [&](const auto& services) {
        return hasService(services, serviceName(), pairingPort);
    });

    QVERIFY(program.terminate());
    QCOMPARE(program.count(PairingTexts::state(DnsSdTexts::withdrawn())), 1);
    VERIFY_BROWSE(world, [](const auto& services) { return services.isEmpty(); });
}

QTEST_GUILESS_MAIN(TestDnsSdNamespace)
#include "tst_dnssdnamespace.moc"
