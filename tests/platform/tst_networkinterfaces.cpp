#include "platform/NetworkInterfaces.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <QUuid>

#include <unistd.h>

using namespace Qt::StringLiterals;

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace {
QStringList describe(const QList<InterfaceAddress>& entries) {
    QStringList lines;
    for (const InterfaceAddress& entry : entries) {
        QString line = entry.name + u' ' + entry.address;
        if (!entry.isUp)
            line += u" down"_s;
        if (entry.isLoopback)
            line += u" loopback"_s;
        if (entry.isPointToPoint)
            line += u" point-to-point"_s;
        lines.append(line);
    }
    return lines;
}

QStringList describe(const QList<DefaultRoute>& routes) {
    QStringList lines;
    for (const DefaultRoute& route : routes)
        lines.append(route.device + u' ' + QString::number(route.metric));
    return lines;
}
} // namespace

class NetworkInterfacesTest : public QObject {
    Q_OBJECT
private slots:
    void listsWhatGetifaddrsLists();
    void readsTheDefaultRoutes_data();
    void readsTheDefaultRoutes();
    void followsAChangeAtOnce();
    void matchesInANamespaceWithAliasesAndDownLinks();
};

void NetworkInterfacesTest::listsWhatGetifaddrsLists() {
    const QList<InterfaceAddress> listed = listIPv4Interfaces();
    QVERIFY(!listed.isEmpty()); // loopback at least
    QCOMPARE(describe(listed), describe(ipv4InterfacesViaGetifaddrs()));
    QCOMPARE(describe(currentNetwork().defaultRoutes), describe(defaultRoutesViaIp()));
}

void NetworkInterfacesTest::readsTheDefaultRoutes_data() {
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QStringList>("routes");
    const QByteArray header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask"
                              "\t\tMTU\tWindow\tIRTT\n";
    QTest::newRow("none") << header << QStringList();
    QTest::newRow("empty") << QByteArray() << QStringList();
    QTest::newRow("two, in order, among others")
        << header + "br0\t00000000\t0164A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                    "br0\t0064A8C0\t00000000\t0001\t0\t0\t600\t00FFFFFF\t0\t0\t0\n"
                    "wwan0\t00000000\t00000000\t0001\t0\t0\t700\t00000000\t0\t0\t0\n"
        << QStringList{u"br0 600"_s, u"wwan0 700"_s};
    QTest::newRow("down, reject and half routes left out")
        << header + "eth0\t00000000\t0100000A\t0002\t0\t0\t100\t00000000\t0\t0\t0\n"
                    "eth1\t00000000\t00000000\t0201\t0\t0\t0\t00000000\t0\t0\t0\n"
                    "tun0\t00000000\t0100080A\t0003\t0\t0\t0\t00000080\t0\t0\t0\n"
        << QStringList();
    QTest::newRow("garbled lines left out")
        << header + "eth0\t00000000\n"
                    "eth0\tzz\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                    "eth1 00000000 0100000A 0003 0 0 5 00000000 0 0 0"
        << QStringList{u"eth1 5"_s};
}

void NetworkInterfacesTest::readsTheDefaultRoutes() {
    QFETCH(QByteArray, table);
    QFETCH(QStringList, routes);
    QCOMPARE(describe(parseDefaultRoutes(table)), routes);
}

namespace {
bool run(const QStringList& command);
} // namespace

void NetworkInterfacesTest::followsAChangeAtOnce() {
    // Changes the interfaces of the namespace it runs in: only inside the
    // one the next test makes.
    if (qEnvironmentVariable("TARVIK_TEST_OWN_NAMESPACE") != QLatin1String("1"))
        QSKIP("runs inside the test's own network namespace (see the next test)");
    const QList<InterfaceAddress> before = listIPv4Interfaces();
    QVERIFY(run({QStringLiteral("ip"), QStringLiteral("addr"), QStringLiteral("add"),
                 QStringLiteral("10.9.9.9/32"), QStringLiteral("label"), QStringLiteral("lo:9"),
                 QStringLiteral("dev"), QStringLiteral("lo")}));
    // The next call, at once: no list kept from before the change.
    const QList<InterfaceAddress> added = listIPv4Interfaces();
    QCOMPARE(describe(added), describe(ipv4InterfacesViaGetifaddrs()));
    QVERIFY(describe(added).contains(QStringLiteral("lo:9 10.9.9.9 loopback")));
    // A new default route and a link that goes down, seen at once too.
    QVERIFY(run({QStringLiteral("ip"), QStringLiteral("route"), QStringLiteral("add"),
                 QStringLiteral("default"), QStringLiteral("dev"), QStringLiteral("lo"),
                 QStringLiteral("metric"), QStringLiteral("777")}));
    QVERIFY(describe(currentNetwork().defaultRoutes).contains(QStringLiteral("lo 777")));
    QCOMPARE(describe(currentNetwork().defaultRoutes), describe(defaultRoutesViaIp()));
    QVERIFY(run({QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("set"),
                 QStringLiteral("wlp2s0"), QStringLiteral("down")}));
    QVERIFY(describe(listIPv4Interfaces()).contains(QStringLiteral("wlp2s0 10.1.0.1 down")));
    QCOMPARE(describe(listIPv4Interfaces()), describe(ipv4InterfacesViaGetifaddrs()));
    QVERIFY(run({QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("set"),
                 QStringLiteral("wlp2s0"), QStringLiteral("up")}));
    QVERIFY(run({QStringLiteral("ip"), QStringLiteral("route"), QStringLiteral("del"),
                 QStringLiteral("default"), QStringLiteral("dev"), QStringLiteral("lo"),
                 QStringLiteral("metric"), QStringLiteral("777")}));
    QVERIFY(run({QStringLiteral("ip"), QStringLiteral("addr"), QStringLiteral("del"),
                 QStringLiteral("10.9.9.9/32"), QStringLiteral("dev"), QStringLiteral("lo")}));
    QCOMPARE(describe(listIPv4Interfaces()), describe(before));
}

namespace {
bool run(const QStringList& command) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(command.first(), command.mid(1));
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}
} // namespace

void NetworkInterfacesTest::matchesInANamespaceWithAliasesAndDownLinks() {
    if (::geteuid() != 0)
        SKIP_WITHOUT_NAMESPACE(QStringLiteral("needs root to make a network namespace"));
    if (const QString problem = namespaceProblem(); !problem.isEmpty())
        SKIP_WITHOUT_NAMESPACE(problem);
    const QString ns =
        QStringLiteral("tvk-if-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    if (!run({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("add"), ns}))
        SKIP_WITHOUT_NAMESPACE(QStringLiteral("cannot make a network namespace here"));
    const auto inNs = [&ns](QStringList words) {
        return run(QStringList{QStringLiteral("ip"), QStringLiteral("-n"), ns} + words);
    };
    // A Tailscale-like link that is down, a Wi-Fi name with a labelled alias.
    const bool made =
        inNs({QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("tailscale0"),
              QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"),
              QStringLiteral("name"), QStringLiteral("wlp2s0")}) &&
        inNs({QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("100.101.102.103/32"),
              QStringLiteral("dev"), QStringLiteral("tailscale0")}) &&
        inNs({QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("10.1.0.1/24"),
              QStringLiteral("dev"), QStringLiteral("wlp2s0")}) &&
        inNs({QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("10.1.0.2/24"),
              QStringLiteral("label"), QStringLiteral("wlp2s0:1"), QStringLiteral("dev"),
              QStringLiteral("wlp2s0")}) &&
        inNs({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("wlp2s0"),
              QStringLiteral("up")}) &&
        inNs({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
              QStringLiteral("up")}) &&
        inNs({QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"),
              QStringLiteral("via"), QStringLiteral("10.1.0.254"), QStringLiteral("dev"),
              QStringLiteral("wlp2s0"), QStringLiteral("metric"), QStringLiteral("300")});
    qputenv("TARVIK_TEST_OWN_NAMESPACE", "1");
    const bool same =
        made &&
        run({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), ns,
             QCoreApplication::applicationFilePath(), QStringLiteral("listsWhatGetifaddrsLists"),
             QStringLiteral("followsAChangeAtOnce")});
    qunsetenv("TARVIK_TEST_OWN_NAMESPACE");
    run({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("del"), ns});
    QVERIFY(made);
    QVERIFY(same);
}

QTEST_GUILESS_MAIN(NetworkInterfacesTest)
#include "tst_networkinterfaces.moc"
