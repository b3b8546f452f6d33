#include "diagnostics/NetworkIdentity.h"

#include <QSysInfo>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// "name=address" in list order, with "/" and the link's marks after it:
// d down, p point-to-point, l loopback.
QList<InterfaceAddress> interfaces(const QStringList& entries) {
    QList<InterfaceAddress> list;
    for (const QString& entry : entries) {
        const QString marks = entry.section(u'/', 1);
        const QString pair = entry.section(u'/', 0, 0);
        list.append({pair.section(u'=', 0, 0), pair.section(u'=', 1), !marks.contains(u'd'),
                     marks.contains(u'l'), marks.contains(u'p')});
    }
    return list;
}

// "device metric" per default route.
QList<DefaultRoute> routes(const QStringList& entries) {
    QList<DefaultRoute> list;
    for (const QString& entry : entries)
        list.append({entry.section(u' ', 0, 0), entry.section(u' ', 1).toUInt()});
    return list;
}

} // namespace

class TestNetworkIdentity : public QObject {
    Q_OBJECT

private slots:
    void addressSelection_data() {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("defaultRoutes");
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("tailscale"); // empty: absent

        const QString lan = QStringLiteral("192.168.1.20");
        const QString ts = QStringLiteral("100.101.102.103");
        const QString loopback = QStringLiteral("127.0.0.1");
        const auto row = [](const char* name, const QStringList& list, const QStringList& routes,
                            const QString& local, const QString& tailscale) {
            QTest::newRow(name) << list << routes << local << tailscale;
        };

        row("nothing", {}, {}, loopback, {});
        row("loopback only", {u"lo=127.0.0.1/l"_s}, {}, loopback, {});
        row("lo0 only", {u"lo0=127.0.0.1"_s}, {}, loopback, {});
        row("another address on loopback", {u"lo=10.9.9.9/l"_s}, {}, loopback, {});
        row("tailscale0 after LAN", {u"eth0=192.168.1.20"_s, u"tailscale0=100.101.102.103/p"_s}, {},
            ts, ts);
        row("tailscale0 before LAN", {u"tailscale0=100.101.102.103/p"_s, u"eth0=192.168.1.20"_s},
            {}, ts, ts);
        row("tailscale over the default route",
            {u"eth0=192.168.1.20"_s, u"tailscale0=100.101.102.103/p"_s}, {u"eth0 100"_s}, ts, ts);
        row("tailscale0 down", {u"eth0=192.168.1.20"_s, u"tailscale0=100.101.102.103/pd"_s},
            {u"eth0 100"_s}, lan, {});
        row("utun after en0", {u"en0=192.168.1.20"_s, u"utun4=100.101.102.103"_s}, {}, ts, ts);
        row("utun before en0", {u"utun4=100.101.102.103"_s, u"en0=192.168.1.20"_s}, {}, ts, ts);
        row("tailscale address, no LAN", {u"lo=127.0.0.1/l"_s, u"tailscale0=100.64.0.1/p"_s}, {},
            u"100.64.0.1"_s, u"100.64.0.1"_s);
        row("first tailscale entry", {u"tailscale0=100.64.0.1"_s, u"utun3=100.64.0.2"_s}, {},
            u"100.64.0.1"_s, u"100.64.0.1"_s);
        row("eth0", {u"eth0=192.168.1.20"_s}, {}, lan, {});
        row("wlan0", {u"wlan0=192.168.1.20"_s}, {}, lan, {});
        row("wlp2s0", {u"wlp2s0=192.168.1.20"_s}, {}, lan, {});
        row("enp3s0", {u"enp3s0=192.168.1.20"_s}, {}, lan, {});
        row("en0", {u"en0=192.168.1.20"_s}, {}, lan, {});
        row("last LAN wins", {u"en0=192.168.1.20"_s, u"en7=10.0.0.5"_s}, {}, u"10.0.0.5"_s, {});
        row("last LAN wins across kinds", {u"wlan0=192.168.1.20"_s, u"eth0=10.0.0.5"_s}, {},
            u"10.0.0.5"_s, {});

        // Whatever the LAN's link is called, the default route finds it.
        row("br0 only", {u"lo=127.0.0.1/l"_s, u"br0=192.168.1.20"_s}, {u"br0 0"_s}, lan, {});
        row("br0 only, no route", {u"lo=127.0.0.1/l"_s, u"br0=192.168.1.20"_s}, {}, lan, {});
        row("bond0", {u"bond0=192.168.1.20"_s}, {u"bond0 300"_s}, lan, {});
        row("usb0", {u"usb0=192.168.1.20"_s}, {u"usb0 100"_s}, lan, {});
        row("modem's point-to-point link", {u"wwan0=10.64.1.2/p"_s}, {u"wwan0 700"_s},
            u"10.64.1.2"_s, {});
        row("two LANs, the route on the second", {u"eth0=192.168.1.20"_s, u"eth1=10.0.0.5"_s},
            {u"eth1 100"_s}, u"10.0.0.5"_s, {});
        row("two LANs, the route on the first", {u"eth0=192.168.1.20"_s, u"eth1=10.0.0.5"_s},
            {u"eth0 100"_s}, lan, {});
        row("two default routes, the lower metric", {u"eth0=192.168.1.20"_s, u"wlan0=10.0.0.5"_s},
            {u"wlan0 600"_s, u"eth0 100"_s}, lan, {});
        row("a label of the routed link",
            {u"eth0=192.168.1.20"_s, u"eth0:1=192.168.1.21"_s, u"eth1=10.0.0.5"_s}, {u"eth0 100"_s},
            u"192.168.1.21"_s, {});
        row("a route on a link with no address", {u"br0=192.168.1.20"_s}, {u"eth0 100"_s}, lan, {});
        row("LAN name before a container bridge", {u"eth0=192.168.1.20"_s, u"docker0=172.17.0.1"_s},
            {}, lan, {});
        row("the routed bridge before a LAN name", {u"eth0=10.0.0.5"_s, u"br0=192.168.1.20"_s},
            {u"br0 100"_s}, lan, {});
        row("no LAN name, no route: the last link",
            {u"lo=127.0.0.1/l"_s, u"docker0=172.17.0.1"_s, u"virbr0=192.168.122.1"_s,
             u"br-0a1b2c3d4e5f=172.18.0.1"_s, u"wg0=10.6.0.1/p"_s, u"bridge100=192.168.2.1"_s},
            {}, u"192.168.2.1"_s, {});

        // Links that reach nobody.
        row("eth0 down with link-local", {u"eth0=169.254.7.9/d"_s}, {}, loopback, {});
        row("eth0 down", {u"eth0=192.168.1.20/d"_s}, {u"eth0 100"_s}, loopback, {});
        row("link-local only", {u"eth0=169.254.7.9"_s}, {}, loopback, {});
        row("eth0 down, Wi-Fi up", {u"eth0=192.168.1.20/d"_s, u"wlan0=10.0.0.5"_s}, {u"eth0 100"_s},
            u"10.0.0.5"_s, {});
        row("link-local beside the LAN", {u"eth0=192.168.1.20"_s, u"eth0:avahi=169.254.7.9"_s}, {},
            lan, {});
        row("LAN 127.0.0.1 skipped", {u"eth0=192.168.1.20"_s, u"eth1=127.0.0.1"_s}, {}, lan, {});
        row("empty text skipped", {u"eth0=192.168.1.20"_s, u"wlan0="_s}, {}, lan, {});

        // A VPN's tunnel is no way in from the LAN, even as the way out.
        row("VPN up, its route first", {u"eth0=192.168.1.20"_s, u"tun0=10.8.0.2/p"_s},
            {u"tun0 50"_s, u"eth0 100"_s}, lan, {});
        row("VPN up, LAN route kept", {u"eth0=192.168.1.20"_s, u"wg0=10.6.0.2/p"_s},
            {u"eth0 100"_s}, lan, {});
        row("VPN up, the only route", {u"eth0=192.168.1.20"_s, u"tun0=10.8.0.2/p"_s},
            {u"tun0 50"_s}, lan, {});
        row("other VPN on utun ignored", {u"utun2=10.8.0.2/p"_s}, {}, loopback, {});
        row("100. on a non-tunnel is plain LAN", {u"eth0=100.70.0.9"_s}, {}, u"100.70.0.9"_s, {});
        row("100. on wg0 ignored", {u"wg0=100.70.0.9/p"_s}, {}, loopback, {});
        row("case-sensitive prefixes",
            {u"eth0=192.168.1.20"_s, u"ETH1=10.0.0.5"_s, u"Tailscale0=100.64.0.1/p"_s}, {}, lan,
            {});
    }

    void addressSelection() {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, defaultRoutes);
        QFETCH(QString, local);
        QFETCH(QString, tailscale);
        const QList<InterfaceAddress> list = interfaces(entries);
        QCOMPARE(selectLocalAddress(list, routes(defaultRoutes)), local);
        const std::optional<QString> expected =
            tailscale.isEmpty() ? std::nullopt : std::optional<QString>(tailscale);
        QCOMPARE(selectTailscaleAddress(list), expected);
    }

    void hostLabel_data() {
        QTest::addColumn<QString>("hostName");
        QTest::addColumn<QString>("label");
        QTest::newRow("domain") << u"Studio-Mac.local"_s << u"Studio-Mac"_s;
        QTest::newRow("no dot") << u"studio"_s << u"studio"_s;
        QTest::newRow("several dots") << u"box.lan.example"_s << u"box"_s;
        QTest::newRow("empty") << QString(u""_s) << QString(u""_s);
        QTest::newRow("leading dot") << u".local"_s << QString(u""_s);
    }

    void hostLabel() {
        QFETCH(QString, hostName);
        QFETCH(QString, label);
        QCOMPARE(shortHostLabel(hostName), label);
    }

    void unknownHostNameIsMac() { QCOMPARE(shortHostLabel(QString()), u"Mac"_s); }

    void liveHostNameIsTheMachinesFirstLabel() {
        QCOMPARE(getShortHostName(), QSysInfo::machineHostName().section(u'.', 0, 0));
    }
};

QTEST_GUILESS_MAIN(TestNetworkIdentity)
#include "tst_networkidentity.moc"
