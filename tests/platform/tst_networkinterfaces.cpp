#include "platform/NetworkInterfaces.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <QUuid>

#include <unistd.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace {
QStringList describe(const QList<InterfaceAddress>& entries) {
    QStringList lines;
    for (const InterfaceAddress& entry : entries)
        lines.append(entry.name + u' ' + entry.address);
    return lines;
}
} // namespace

class NetworkInterfacesTest : public QObject {
    Q_OBJECT
private slots:
    void listsWhatGetifaddrsLists();
    void followsAChangeAtOnce();
    void matchesInANamespaceWithAliasesAndDownLinks();
};

void NetworkInterfacesTest::listsWhatGetifaddrsLists() {
    const QList<InterfaceAddress> listed = listIPv4Interfaces();
    QVERIFY(!listed.isEmpty()); // loopback at least
    QCOMPARE(describe(listed), describe(ipv4InterfacesViaGetifaddrs()));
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
    QVERIFY(describe(added).contains(QStringLiteral("lo:9 10.9.9.9")));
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
              QStringLiteral("up")});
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
