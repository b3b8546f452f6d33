// Which fixes one look at the machine offers, the command line's list and
// the setup window's cards alike.
#include "server/ApplicableFixes.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

using Finding = DiagnosticStatus::Finding;
using Firewall = NetworkFindings::Firewall;

// Only the id and the status are set and the rest of the check keeps its defaults, so a row's
// result can rest on nothing but these two.
DiagnosticCheck checkOf(CheckId id, const DiagnosticStatus& status) {
    DiagnosticCheck check;
    check.check = id;
    check.status = status;
    return check;
}

const DiagnosticStatus kServerStopped =
    DiagnosticStatus::fixable(u"stopped"_s, Finding::serverStopped);

// Each holder has the same pid, program name, user id and user name. Two rows that differ in their
// offers therefore differ by the unit alone.
PortHolder holder(const QString& unit) {
    return {42, u"etserver"_s, 0, u"root"_s, unit};
}

} // namespace

class TestApplicableFixes : public QObject {
    Q_OBJECT
private slots:
    void fixes_data();
    void fixes();
    void ufwsCommandsOnly();
    void ufwReadFromItsFiles();
};

// Each row gives the three inputs of applicableFixes and the ids it must return. The lists are
// compared element by element, so a row pins the order of the offers as well as their choice.
void TestApplicableFixes::fixes_data() {
    QTest::addColumn<QList<DiagnosticCheck>>("checks");
    QTest::addColumn<std::optional<PortHolder>>("portHolder");
    QTest::addColumn<NetworkFindings>("network");
    QTest::addColumn<QList<FixId>>("fixes");

    const DiagnosticCheck serverStopped = checkOf(CheckId::server, kServerStopped);
    const DiagnosticCheck noSsh = checkOf(CheckId::sshDaemon, DiagnosticStatus::failed(u"off"_s));
    const DiagnosticCheck serverRuns = checkOf(CheckId::server, DiagnosticStatus::passed());
    // Two separate network troubles at once, a closed port and a missing DNS-SD service, so that
    // the last row can show both offers and which of them comes first.
    NetworkFindings closed;
    closed.firewall = Firewall::firewalld;
    closed.zone = u"public"_s;
    closed.closed = {{2022, u"tcp"_s}};
    closed.dnsSdMissing = true;

    QTest::newRow("et.service holds the port: stopped first, then the server started")
        << QList{serverStopped} << std::optional(holder(u"et.service"_s)) << NetworkFindings()
        << QList{FixId::stopEtService, FixId::startServer};
    QTest::newRow("another program holds it: only the start")
        << QList{serverStopped} << std::optional(holder(QString())) << NetworkFindings()
        << QList{FixId::startServer};
    // The same holder as in the first row, but with a passed server check: the holder alone brings
    // no offer, it only adds one to a stopped server.
    QTest::newRow("the server runs: et.service on some port is no matter")
        << QList{serverRuns} << std::optional(holder(u"et.service"_s)) << NetworkFindings()
        << QList<FixId>();
    // The failed SSH check stands on both sides of the server check, yet enableRemoteLogin is
    // expected once, at its first place. No holder is given, so startServer comes without
    // stopEtService before it.
    QTest::newRow("checks' own first, then the network row's, each once")
        << QList{noSsh, serverStopped, noSsh} << std::optional<PortHolder>() << closed
        << QList{FixId::enableRemoteLogin, FixId::startServer, FixId::openFirewallPorts,
                 FixId::startDnsSd};
}

void TestApplicableFixes::fixes() {
    QFETCH(QList<DiagnosticCheck>, checks);
    QFETCH(std::optional<PortHolder>, portHolder);
    QFETCH(NetworkFindings, network);
    QFETCH(QList<FixId>, fixes);
    QList<FixId> offered;
    for (const FixOffer& offer : applicableFixes(checks, portHolder, network))
        offered << offer.id;
    QCOMPARE(offered, fixes);
}

// With no checks and no holder, the findings are the only source of offers. Two closed ports still
// make one offer, which carries one command for each port in the order of the list.
void TestApplicableFixes::ufwsCommandsOnly() {
    NetworkFindings ufw;
    ufw.firewall = Firewall::ufw;
    ufw.closed = {{2022, u"tcp"_s}, {5353, u"udp"_s}};
    const QList<FixOffer> offers = applicableFixes({}, std::nullopt, ufw);
    QCOMPARE(offers.size(), 1);
    QCOMPARE(offers.constFirst().id, FixId::openFirewallPorts);
    QVERIFY(offers.constFirst().needsAdministrator);
    QCOMPARE(offers.constFirst().commands,
             (QStringList{u"sudo ufw allow 2022/tcp"_s, u"sudo ufw allow 5353/udp"_s}));
    // No closed port, nothing to say.
    ufw.closed.clear();
    QVERIFY(applicableFixes({}, std::nullopt, ufw).isEmpty());
}

void TestApplicableFixes::ufwReadFromItsFiles() {
    // What the command line sees: ufw on, its rules root's (unreadable),
    // so every port its policy drops is listed, with ufw's commands.
    QTemporaryDir etc;
    // All three paths point into the temporary folder, so the machine's own ufw setup has no part
    // in the result. Only ufw.conf is ever created; the defaults and the rules stay missing files.
    UfwFiles files;
    files.conf = etc.filePath(u"ufw.conf"_s);
    files.defaults = etc.filePath(u"default-ufw"_s);
    files.rules = {etc.filePath(u"user.rules"_s)};
    QFile conf(files.conf);
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write("ENABLED=yes\n");
    // QFile buffers what is written, so the file must be closed before ufwFindings reads it by its
    // path.
    conf.close();
    // Two ports go in and three come out: 5353/udp is not an argument here, so it has to come from
    // tarvikPorts itself, after the two TCP ports.
    const NetworkFindings found = ufwFindings(tarvikPorts(2022, 8080), files);
    QCOMPARE(int(found.firewall), int(Firewall::ufw));
    QCOMPARE(firewallCommands(found),
             (QStringList{u"sudo ufw allow 2022/tcp"_s, u"sudo ufw allow 8080/tcp"_s,
                          u"sudo ufw allow 5353/udp"_s}));
    QVERIFY(!found.dnsSdMissing);
    // ufw off: nothing found.
    QVERIFY(conf.open(QIODevice::WriteOnly));
    // WriteOnly without Append truncates the file on opening, so this line replaces ENABLED=yes
    // instead of following it.
    conf.write("ENABLED=no\n");
    conf.close();
    QCOMPARE(int(ufwFindings(tarvikPorts(2022, 8080), files).firewall), int(Firewall::none));
}

QTEST_GUILESS_MAIN(TestApplicableFixes)
#include "tst_applicablefixes.moc"
