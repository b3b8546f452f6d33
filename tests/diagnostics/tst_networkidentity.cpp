#include "diagnostics/NetworkIdentity.h"

#include <QSysInfo>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// "name=address" pairs in list order.
QList<InterfaceAddress> interfaces(const QStringList& pairs) {
    QList<InterfaceAddress> entries;
    for (const QString& pair : pairs)
        entries.append({pair.section(u'=', 0, 0), pair.section(u'=', 1)});
    return entries;
}

} // namespace

class TestNetworkIdentity : public QObject {
    Q_OBJECT

private slots:
    void addressSelection_data() {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("tailscale"); // empty: absent

        const QString lan = QStringLiteral("192.168.1.20");
        const QString ts = QStringLiteral("100.101.102.103");
        const QString loopback = QStringLiteral("127.0.0.1");
        const auto row = [](const char* name, const QStringList& list, const QString& local,
                            const QString& tailscale) {
            QTest::newRow(name) << list << local << tailscale;
        };

        row("nothing", {}, loopback, {});
        row("loopback only", {u"lo=127.0.0.1"_s}, loopback, {});
        row("lo0 only", {u"lo0=127.0.0.1"_s}, loopback, {});
        row("tailscale0 after LAN", {u"eth0=192.168.1.20"_s, u"tailscale0=100.101.102.103"_s}, ts,
            ts);
        row("tailscale0 before LAN", {u"tailscale0=100.101.102.103"_s, u"eth0=192.168.1.20"_s}, ts,
            ts);
        row("utun after en0", {u"en0=192.168.1.20"_s, u"utun4=100.101.102.103"_s}, ts, ts);
        row("utun before en0", {u"utun4=100.101.102.103"_s, u"en0=192.168.1.20"_s}, ts, ts);
        row("tailscale address, no LAN", {u"lo=127.0.0.1"_s, u"tailscale0=100.64.0.1"_s},
            u"100.64.0.1"_s, u"100.64.0.1"_s);
        row("first tailscale entry", {u"tailscale0=100.64.0.1"_s, u"utun3=100.64.0.2"_s},
            u"100.64.0.1"_s, u"100.64.0.1"_s);
        row("eth0", {u"eth0=192.168.1.20"_s}, lan, {});
        row("wlan0", {u"wlan0=192.168.1.20"_s}, lan, {});
        row("wlp2s0", {u"wlp2s0=192.168.1.20"_s}, lan, {});
        row("enp3s0", {u"enp3s0=192.168.1.20"_s}, lan, {});
        row("en0", {u"en0=192.168.1.20"_s}, lan, {});
        row("last LAN wins", {u"en0=192.168.1.20"_s, u"en7=10.0.0.5"_s}, u"10.0.0.5"_s, {});
        row("last LAN wins across kinds", {u"wlan0=192.168.1.20"_s, u"eth0=10.0.0.5"_s},
            u"10.0.0.5"_s, {});
        row("bridges and tunnels ignored",
            {u"lo=127.0.0.1"_s, u"docker0=172.17.0.1"_s, u"virbr0=192.168.122.1"_s,
             u"br-0a1b2c3d4e5f=172.18.0.1"_s, u"wg0=10.6.0.1"_s, u"bridge100=192.168.2.1"_s},
            loopback, {});
        row("other VPN on utun ignored", {u"utun2=10.8.0.2"_s}, loopback, {});
        row("100. on a non-tunnel is plain LAN", {u"eth0=100.70.0.9"_s}, u"100.70.0.9"_s, {});
        row("100. on wg0 ignored", {u"wg0=100.70.0.9"_s}, loopback, {});
        row("LAN 127.0.0.1 skipped", {u"eth0=192.168.1.20"_s, u"eth1=127.0.0.1"_s}, lan, {});
        // A failed conversion still counts as the LAN interface's text.
        row("empty text on LAN remembered", {u"eth0=192.168.1.20"_s, u"wlan0="_s}, QString(), {});
        row("case-sensitive prefixes", {u"ETH0=192.168.1.20"_s, u"Tailscale0=100.64.0.1"_s},
            loopback, {});
    }

    void addressSelection() {
        QFETCH(QStringList, entries);
        QFETCH(QString, local);
        QFETCH(QString, tailscale);
        const QList<InterfaceAddress> list = interfaces(entries);
        QCOMPARE(selectLocalAddress(list), local);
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
