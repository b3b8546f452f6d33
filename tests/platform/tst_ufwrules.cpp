/*
 * Feeds ufw's settings and rules as plain strings to the functions that judge them, so neither ufw
 * nor root rights are needed. closedPorts hands the three texts and the wanted ports to ufwFinding
 * and compares whether there is a finding, whether the rules were read and which ports remain
 * closed. enabledLine tests the on/off setting alone, through ufwEnabled.
 */
#include "platform/UfwRules.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Closed ports are expected in this order, so the rows below depend on it.
const QList<FirewallPort> kWanted = {{2022, u"tcp"_s}, {8080, u"tcp"_s}, {5353, u"udp"_s}};

// The same ACCEPT line follows even a deny tuple, so a right answer can only come from the tuple
// comment.
QString tuple(const char* rule) {
    return u"### tuple ### "_s + QString::fromLatin1(rule) + u"\n-A ufw-user-input -j ACCEPT\n"_s;
}

} // namespace

class TestUfwRules : public QObject {
    Q_OBJECT

private slots:
    void closedPorts_data();
    void closedPorts();
    void enabledLine_data();
    void enabledLine();
};

void TestUfwRules::closedPorts_data() {
    QTest::addColumn<QString>("conf");
    QTest::addColumn<QString>("defaults");
    QTest::addColumn<std::optional<QString>>("rules");
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("rulesRead");
    QTest::addColumn<QStringList>("closed");

    const QString on = u"# comment\nENABLED=yes\nLOGLEVEL=low\n"_s;
    const QString drop = u"DEFAULT_INPUT_POLICY=\"DROP\"\n"_s;
    const QStringList all = {u"2022/tcp"_s, u"8080/tcp"_s, u"5353/udp"_s};
    using Rules = std::optional<QString>;

    // With ufw off there is no finding, and the last two columns of such a row are not looked at.
    QTest::newRow("off") << u"ENABLED=no\n"_s << drop << Rules(QString()) << false << true
                         << QStringList();
    QTest::newRow("no conf line at all")
        << QString() << drop << Rules() << false << true << QStringList();
    QTest::newRow("on, no rules") << on << drop << Rules(QString()) << true << true << all;
    // An empty optional means the rules could not be read, unlike an empty text, which means there
    // are none. The policy alone then decides.
    QTest::newRow("on, rules unreadable") << on << drop << Rules() << true << false << all;
    QTest::newRow("on, accepting policy") << on << u"DEFAULT_INPUT_POLICY=\"ACCEPT\"\n"_s << Rules()
                                          << true << false << QStringList();
    // An allow for one subnet, as for 8080 here, is enough to count the port as open.
    QTest::newRow("each allowed") << on << drop
                                  << Rules(tuple("allow tcp 2022 0.0.0.0/0 any 0.0.0.0/0 in") +
                                           tuple("allow tcp 8080 0.0.0.0/0 any 192.168.1.0/24 in") +
                                           tuple("allow udp 5353 0.0.0.0/0 any 0.0.0.0/0 in"))
                                  << true << true << QStringList();
    // 2022 lies within 2000:2100, and 8080 is in the list with "any" covering tcp; nothing covers
    // 5353.
    QTest::newRow("a range, a list and any protocol")
        << on << drop
        << Rules(tuple("allow tcp 2000:2100 0.0.0.0/0 any 0.0.0.0/0 in") +
                 tuple("allow any 80,8080 0.0.0.0/0 any 0.0.0.0/0 in"))
        << true << true << QStringList{u"5353/udp"_s};
    QTest::newRow("the wrong protocol, an outgoing rule")
        << on << drop
        << Rules(tuple("allow udp 2022 0.0.0.0/0 any 0.0.0.0/0 in") +
                 tuple("allow tcp 8080 0.0.0.0/0 any 0.0.0.0/0 out"))
        << true << true << QStringList{u"2022/tcp"_s, u"8080/tcp"_s, u"5353/udp"_s};
    // The first matching rule decides, so 2022 stays closed. limit and allow_log let traffic in
    // and count as allows.
    QTest::newRow("a deny before the allow wins")
        << on << drop
        << Rules(tuple("deny tcp 2022 0.0.0.0/0 any 0.0.0.0/0 in") +
                 tuple("allow tcp 2022 0.0.0.0/0 any 0.0.0.0/0 in") +
                 tuple("limit tcp 8080 0.0.0.0/0 any 0.0.0.0/0 in") +
                 tuple("allow_log udp 5353 0.0.0.0/0 any 0.0.0.0/0 in"))
        << true << true << QStringList{u"2022/tcp"_s};
    // The profile adds two fields before the direction, which therefore has no fixed position.
    QTest::newRow("an application profile's rule")
        << on << drop << Rules(tuple("allow tcp 2022 0.0.0.0/0 any 0.0.0.0/0 Tarvik - in")) << true
        << true << QStringList{u"8080/tcp"_s, u"5353/udp"_s};
    // The policy is also read without quotes. Ports no rule mentions are open here, so only the
    // rejected one is closed.
    QTest::newRow("a deny on an accepting policy")
        << on << u"DEFAULT_INPUT_POLICY=ACCEPT\n"_s
        << Rules(tuple("reject tcp 8080 0.0.0.0/0 any 0.0.0.0/0 in")) << true << true
        << QStringList{u"8080/tcp"_s};
    // One tuple has no port and the other has 2022x, which must not be read as 2022.
    QTest::newRow("malformed tuples are skipped")
        << on << drop
        << Rules(tuple("allow tcp") + tuple("allow tcp 2022x 0.0.0.0/0 any 0.0.0.0/0 in")) << true
        << true << all;
}

void TestUfwRules::closedPorts() {
    QFETCH(QString, conf);
    QFETCH(QString, defaults);
    QFETCH(std::optional<QString>, rules);
    QFETCH(bool, active);
    QFETCH(bool, rulesRead);
    QFETCH(QStringList, closed);

    const std::optional<UfwFinding> finding = ufwFinding(conf, defaults, rules, kWanted);
    QCOMPARE(finding.has_value(), active);
    // No finding was expected either, or the comparison above would have ended the test.
    if (!finding)
        return;
    QCOMPARE(finding->rulesRead, rulesRead);
    QStringList texts;
    for (const FirewallPort& port : finding->closed)
        texts << port.text();
    QCOMPARE(texts, closed);
}

void TestUfwRules::enabledLine_data() {
    QTest::addColumn<QString>("conf");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("yes") << u"ENABLED=yes"_s << true;
    // Blanks around the key and the equals sign, and quotes around the value, do not count.
    QTest::newRow("quoted, spaced") << u"  ENABLED = \"yes\"  \n"_s << true;
    QTest::newRow("the last line wins") << u"ENABLED=yes\nENABLED=no\n"_s << false;
    QTest::newRow("commented out") << u"#ENABLED=yes\n"_s << false;
    QTest::newRow("another key") << u"ENABLEDX=yes\n"_s << false;
}

void TestUfwRules::enabledLine() {
    QFETCH(QString, conf);
    QFETCH(bool, enabled);
    QCOMPARE(ufwEnabled(conf), enabled);
}

QTEST_GUILESS_MAIN(TestUfwRules)
#include "tst_ufwrules.moc"
