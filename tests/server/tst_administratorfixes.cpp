#include "diagnostics/FixTexts.h"
#include "server/FixRunner.h"
#include "server/NetworkWarnings.h"
#include "server/SystemAdministratorFixes.h"
#include "support/StandInSystemServices.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Lets these types travel in a QVariant, as test columns and as recorded signal arguments.
Q_DECLARE_METATYPE(FixOffer)
Q_DECLARE_METATYPE(FixOutcome)
Q_DECLARE_METATYPE(DiagnosticStatus)
Q_DECLARE_METATYPE(NetworkFindings)

using namespace Qt::Literals::StringLiterals;

namespace {

using Consent = StandInSystemServices::Consent;
using Kind = FixOutcome::Kind;

// The fixes and the network check get the same list, so both speak of the same ports. The rows
// below expect it to give 2022/tcp, 8080/tcp and 5353/udp.
const QList<FirewallPort> kPorts = tarvikPorts(2022, 8080);

FixOffer administratorOffer(FixId id, CheckId check) {
    return {id, check, true, {}, FixTexts::commandsFor(id)};
}

// Runs one fix to its end; the outcome.
FixOutcome runFix(SystemAdministratorFixes& fixes, FixId id) {
    // Empty until the fix answers, which tells "no answer yet" from any real outcome.
    std::optional<FixOutcome> outcome;
    bool returned = false;
    // The check named here is the same for any fix; only the id differs. If QVERIFY fails it
    // leaves just the callback, so outcome stays empty and the wait below runs out.
    fixes.run(administratorOffer(id, CheckId::sshDaemon), [&](const FixOutcome& o) {
        // Never from inside run(): the caller is not ready for it yet.
        QVERIFY(returned);
        outcome = o;
    });
    // Set only once run() is back, so a callback made from within it is caught.
    returned = true;
    // The wait runs the event loop, without which no reply would arrive.
    if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 10000))
        return FixOutcome::failed(QStringLiteral("no answer within 10 s"));
    return *outcome;
}

// For comparing states in which the order of entries has no meaning.
QSet<QString> setOf(const QStringList& list) {
    return {list.cbegin(), list.cend()};
}

} // namespace

class TestAdministratorFixes : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this before each data row. The call lists are compared whole, so nothing of an
    // earlier row may remain in them.
    void init() { m_services.reset(); }
    void fixesCallTheServicesInOrder_data();
    void fixesCallTheServicesInOrder();
    void theMainThreadGoesOnWhilePolkitAsks();
    void networkFindings_data();
    void networkFindings();
    void portAddedButNotReloadedIsOpened();
    void cancelledPromptChangesNothing();

private:
    // One set of services for all tests, started once in initTestCase.
    StandInSystemServices m_services;
};

void TestAdministratorFixes::initTestCase() {
    // Done before any spy is made, so that the spies can record these types.
    qRegisterMetaType<FixOffer>();
    qRegisterMetaType<FixOutcome>();
    qRegisterMetaType<DiagnosticStatus>();
    qRegisterMetaType<NetworkFindings>();
    QString why;
    if (!m_services.start(&why)) {
        // A reason that begins with "needs" tells of something this machine lacks, and the tests
        // are skipped; any other reason is a failure. The wording of start() therefore matters
        // here.
        if (why.startsWith(u"needs"))
            QSKIP(qPrintable(why));
        QFAIL(qPrintable(why));
    }
}

void TestAdministratorFixes::fixesCallTheServicesInOrder_data() {
    QTest::addColumn<FixId>("fix");
    QTest::addColumn<QStringList>("installedUnits");
    QTest::addColumn<QStringList>("availablePackages");
    QTest::addColumn<QStringList>("failingUnits");
    // The two enums travel as ints; consent is cast back before use, and kind is compared as a
    // number that a failure can print.
    QTest::addColumn<int>("consent");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("activeAfter");
    QTest::addColumn<QStringList>("enabledAfter");

    const QString ssh = QStringLiteral("ssh.service");
    const QString et = QStringLiteral("et.service");
    const QStringList avahi = {QStringLiteral("avahi-daemon.socket"),
                               QStringLiteral("avahi-daemon.service")};
    // StartUnit only queues a job, and its end is told by a signal. systemd sends its signals to
    // subscribers, so Subscribe has to come before the start.
    const QStringList sshOn = {
        QStringLiteral("systemd1.Manager.EnableUnitFiles([ssh.service], false, false)"),
        QStringLiteral("systemd1.Manager.Reload()"), QStringLiteral("systemd1.Manager.Subscribe()"),
        QStringLiteral("systemd1.Manager.StartUnit(ssh.service, replace)")};
    // This question comes first in each Remote Login row: its answer decides between installing
    // the package and going straight to enabling the unit.
    const QString askSsh = QStringLiteral("systemd1.Manager.GetUnitFileState(ssh.service)");
    // Resolve turns the package name into the full package id that the installation needs. The
    // interactive hint is set before the request, as it lets PackageKit ask for the password.
    const QStringList resolve = {
        QStringLiteral("PackageKit.CreateTransaction()"),
        QStringLiteral("PackageKit.Transaction.SetHints([interactive=true])"),
        QStringLiteral("PackageKit.Transaction.Resolve(2, [openssh-server])")};
    // A PackageKit transaction serves one request, so the installation creates its own and sets
    // the hint again.
    const QStringList install = {
        QStringLiteral("PackageKit.CreateTransaction()"),
        QStringLiteral("PackageKit.Transaction.SetHints([interactive=true])"),
        QStringLiteral(
            "PackageKit.Transaction.InstallPackages(2, [openssh-server;1.0;amd64;debian])")};

    // No unit is installed, so the whole path runs: ask, resolve, install, then enable and start.
    QTest::newRow("Remote Login missing: installed, enabled, started")
        << FixId::enableRemoteLogin << QStringList()
        << QStringList{QStringLiteral("openssh-server")} << QStringList() << int(Consent::yes)
        << int(Kind::done) << FixTexts::remoteLoginInstalled()
        << (QStringList{askSsh} + resolve + install + sshOn) << QStringList{ssh}
        << QStringList{ssh};
    QTest::newRow("Remote Login off: enabled and started")
        << FixId::enableRemoteLogin << QStringList{ssh} << QStringList() << QStringList()
        << int(Consent::yes) << int(Kind::done) << FixTexts::remoteLoginTurnedOn()
        << (QStringList{askSsh} + sshOn) << QStringList{ssh} << QStringList{ssh};
    // The dismissed prompt belongs to the enable call, which is recorded although it is refused.
    // Reload, Subscribe and StartUnit must not follow it.
    QTest::newRow("Remote Login off, prompt dismissed: nothing changed")
        << FixId::enableRemoteLogin << QStringList{ssh} << QStringList() << QStringList()
        << int(Consent::dismissed) << int(Kind::cancelled) << QString()
        << QStringList{askSsh, sshOn.first()} << QStringList() << QStringList();
    // A refused password counts as cancelled, not failed, and gives no reason. The install call is
    // the last one: with no package there is nothing to enable.
    QTest::newRow("Remote Login missing, password refused: nothing installed")
        << FixId::enableRemoteLogin << QStringList()
        << QStringList{QStringLiteral("openssh-server")} << QStringList() << int(Consent::no)
        << int(Kind::cancelled) << QString() << (QStringList{askSsh} + resolve + install)
        << QStringList() << QStringList();
    // Resolve finds nothing, so there is no id to install and the fix stops there with a reason to
    // show.
    QTest::newRow("Remote Login missing, not in the sources")
        << FixId::enableRemoteLogin << QStringList() << QStringList() << QStringList()
        << int(Consent::yes) << int(Kind::failed)
        << QStringLiteral("openssh-server is not in the package sources")
        << (QStringList{askSsh} + resolve) << QStringList() << QStringList();
    // The unit was enabled before its start failed and that is not undone, so it ends up enabled
    // but not active.
    QTest::newRow("Remote Login whose start job fails")
        << FixId::enableRemoteLogin << QStringList{ssh} << QStringList() << QStringList{ssh}
        << int(Consent::yes) << int(Kind::failed) << QStringLiteral("ssh.service: failed")
        << (QStringList{askSsh} + sshOn) << QStringList() << QStringList{ssh};
    // Stopping is a job like starting, so Subscribe comes first here too. Disabling alone would
    // leave the running service on the port.
    QTest::newRow("et.service holds the port: stopped, then disabled")
        << FixId::stopEtService << QStringList{et} << QStringList() << QStringList()
        << int(Consent::yes) << int(Kind::done) << FixTexts::etServiceStopped()
        << QStringList{QStringLiteral("systemd1.Manager.Subscribe()"),
                       QStringLiteral("systemd1.Manager.StopUnit(et.service, replace)"),
                       QStringLiteral("systemd1.Manager.DisableUnitFiles([et.service], false)"),
                       QStringLiteral("systemd1.Manager.Reload()")}
        << QStringList() << QStringList();
    // One call enables both units, but each is started by its own call, the socket first.
    QTest::newRow("avahi-daemon off: socket and service enabled and started")
        << FixId::startDnsSd << avahi << QStringList() << QStringList() << int(Consent::yes)
        << int(Kind::done) << FixTexts::dnsSdStarted()
        << QStringList{QStringLiteral("systemd1.Manager.EnableUnitFiles([avahi-daemon.socket, "
                                      "avahi-daemon.service], false, false)"),
                       QStringLiteral("systemd1.Manager.Reload()"),
                       QStringLiteral("systemd1.Manager.Subscribe()"),
                       QStringLiteral("systemd1.Manager.StartUnit(avahi-daemon.socket, replace)"),
                       QStringLiteral("systemd1.Manager.StartUnit(avahi-daemon.service, replace)")}
        << avahi << avahi;
}

void TestAdministratorFixes::fixesCallTheServicesInOrder() {
    QFETCH(FixId, fix);
    QFETCH(QStringList, installedUnits);
    QFETCH(QStringList, availablePackages);
    QFETCH(QStringList, failingUnits);
    QFETCH(int, consent);
    QFETCH(int, kind);
    QFETCH(QString, reason);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, activeAfter);
    QFETCH(QStringList, enabledAfter);

    // The state has to be in place before the fix runs, since the fix asks for it and acts on the
    // answers.
    m_services.installedUnits = setOf(installedUnits);
    m_services.availablePackages = availablePackages;
    m_services.failingUnits = setOf(failingUnits);
    m_services.consent = Consent(consent);
    // et.service runs before it is stopped.
    if (fix == FixId::stopEtService) {
        m_services.activeUnits = setOf(installedUnits);
        m_services.enabledUnits = setOf(installedUnits);
    }

    SystemAdministratorFixes fixes(kPorts);
    const FixOutcome outcome = runFix(fixes, fix);
    QCOMPARE(int(outcome.kind), kind);
    QCOMPARE(outcome.reason, reason);
    // The whole list is compared, so a call that is missing, extra or out of order fails the row.
    QCOMPARE(m_services.calls, calls);
    QCOMPARE(m_services.activeUnits, setOf(activeAfter));
    QCOMPARE(m_services.enabledUnits, setOf(enabledAfter));
}

void TestAdministratorFixes::theMainThreadGoesOnWhilePolkitAsks() {
    m_services.installedUnits = {QStringLiteral("ssh.service")};
    // A person takes a while with the password.
    m_services.consentDelayMs = 400;
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // Three prompts of 400 ms make 1200 ms, time for about 60 ticks of 20 ms. Asking for 40 leaves
    // room for late timers, while a blocked main thread would give hardly any.
    ticker.start(20);
    SystemAdministratorFixes fixes(kPorts);
    QCOMPARE(int(runFix(fixes, FixId::enableRemoteLogin).kind), int(Kind::done));
    // Three prompts of 400 ms each (enable, reload, start): the event loop
    // ran all along.
    QVERIFY2(ticks >= 40, qPrintable(QString::number(ticks)));
    // The fix makes five calls here, but asking for the unit's state and subscribing need no
    // password.
    QCOMPARE(m_services.consentAsked, 3);
}

void TestAdministratorFixes::networkFindings_data() {
    QTest::addColumn<bool>("firewalld");
    QTest::addColumn<QStringList>("openPorts");
    QTest::addColumn<QStringList>("openServices");
    QTest::addColumn<QString>("ufwConf");
    QTest::addColumn<bool>("avahi");
    QTest::addColumn<int>("firewall");
    QTest::addColumn<QStringList>("closed");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QList<FixId>>("fixes");

    using Firewall = NetworkFindings::Firewall;
    // A permanent rule does not touch the running firewall, so the commands end with one reload
    // after all the ports.
    QTest::newRow("firewalld, nothing open; Avahi runs")
        << true << QStringList() << QStringList() << QString() << true << int(Firewall::firewalld)
        << QStringList{u"2022/tcp"_s, u"8080/tcp"_s, u"5353/udp"_s}
        << QStringList{u"sudo firewall-cmd --permanent --add-port=2022/tcp"_s,
                       u"sudo firewall-cmd --permanent --add-port=8080/tcp"_s,
                       u"sudo firewall-cmd --permanent --add-port=5353/udp"_s,
                       u"sudo firewall-cmd --reload"_s}
        << QList<FixId>{FixId::openFirewallPorts};
    // 5353/udp is not in the list of open ports, but the mdns service covers it, so only 8080 is
    // left.
    QTest::newRow("firewalld with the mdns service and 2022 open")
        << true << QStringList{u"2022/tcp"_s} << QStringList{u"mdns"_s} << QString() << true
        << int(Firewall::firewalld) << QStringList{u"8080/tcp"_s}
        << QStringList{u"sudo firewall-cmd --permanent --add-port=8080/tcp"_s,
                       u"sudo firewall-cmd --reload"_s}
        << QList<FixId>{FixId::openFirewallPorts};
    // With nothing closed there are no commands and no firewall fix; the missing Avahi is offered
    // on its own.
    QTest::newRow("firewalld with everything open, no Avahi")
        << true << QStringList{u"2022/tcp"_s, u"8080/tcp"_s, u"5353/udp"_s} << QStringList()
        << QString() << false << int(Firewall::firewalld) << QStringList() << QStringList()
        << QList<FixId>{FixId::startDnsSd};
    // The rules cannot be read, so all three ports are listed. The user gets commands to type, and
    // no fix is offered for ufw.
    QTest::newRow("ufw on, rules unreadable: commands, no fix")
        << false << QStringList() << QStringList() << QStringLiteral("ENABLED=yes\n") << true
        << int(Firewall::ufw) << QStringList{u"2022/tcp"_s, u"8080/tcp"_s, u"5353/udp"_s}
        << QStringList{u"sudo ufw allow 2022/tcp"_s, u"sudo ufw allow 8080/tcp"_s,
                       u"sudo ufw allow 5353/udp"_s}
        << QList<FixId>();
    // A firewall that is off closes nothing, so the wanted ports are not listed.
    QTest::newRow("ufw off, no firewalld")
        << false << QStringList() << QStringList() << QStringLiteral("ENABLED=no\n") << true
        << int(Firewall::none) << QStringList() << QStringList() << QList<FixId>();
}

void TestAdministratorFixes::networkFindings() {
    QFETCH(bool, firewalld);
    QFETCH(QStringList, openPorts);
    QFETCH(QStringList, openServices);
    QFETCH(QString, ufwConf);
    QFETCH(bool, avahi);
    QFETCH(int, firewall);
    QFETCH(QStringList, closed);
    QFETCH(QStringList, commands);
    QFETCH(QList<FixId>, fixes);

    m_services.setFirewalldRuns(firewalld);
    m_services.openPorts = setOf(openPorts);
    m_services.openServices = setOf(openServices);
    m_services.setAvahiRuns(avahi);
    QTemporaryDir etc;
    // Paths in a temporary folder keep the machine's own ufw settings out of the result.
    UfwFiles ufw;
    ufw.conf = etc.filePath(QStringLiteral("ufw.conf"));
    ufw.defaults = etc.filePath(QStringLiteral("default-ufw"));
    // The rules files are root's: not there for us.
    ufw.rules = {etc.filePath(QStringLiteral("user.rules"))};
    // An empty text means no file at all, as on a machine without ufw.
    if (!ufwConf.isEmpty()) {
        // Closed at the end of this block, which writes the text out before the check reads the
        // file.
        QFile conf(ufw.conf);
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write(ufwConf.toUtf8());
    }

    NetworkWarnings warnings(kPorts, ufw);
    QSignalSpy finished(&warnings, &NetworkWarnings::finished);
    warnings.run();
    // wait() sees only signals that come while it waits, so this also requires run() to answer
    // later, through the event loop.
    QVERIFY(finished.wait(5000));
    const auto findings = finished.constFirst().constFirst().value<NetworkFindings>();
    QCOMPARE(int(findings.firewall), firewall);
    QStringList closedTexts;
    for (const FirewallPort& port : findings.closed)
        closedTexts << port.text();
    QCOMPARE(closedTexts, closed);
    QCOMPARE(firewallCommands(findings), commands);
    QCOMPARE(findings.dnsSdMissing, !avahi);
    QList<FixId> offered;
    // The order of the offers is part of what is compared, not just which ones there are.
    for (const FixOffer& offer : networkFixes(findings))
        offered << offer.id;
    QCOMPARE(offered, fixes);
    // Asking changes nothing.
    QCOMPARE(m_services.consentAsked, 0);

    // The remaining steps are for the rows in which firewalld has closed ports.
    if (!fixes.contains(FixId::openFirewallPorts))
        return;
    // The fix opens exactly what was closed, for good, then reloads.
    SystemAdministratorFixes administrator(kPorts);
    // The services still hold this row's state, so the fix meets the same closed ports the check
    // has just reported.
    QCOMPARE(int(runFix(administrator, FixId::openFirewallPorts).kind), int(Kind::done));
    for (const QString& port : closed)
        QVERIFY2(m_services.openPorts.contains(port), qPrintable(port));
    // One call for each closed port: a port that is already open is not added again.
    QCOMPARE(m_services.callsOf(QStringLiteral("FirewallD1.config.zone.addPort")).size(),
             closed.size());
    // The reload has to come last, or ports added after it would stay closed until the next one.
    QCOMPARE(m_services.calls.constLast(), QStringLiteral("FirewallD1.reload()"));
}

void TestAdministratorFixes::portAddedButNotReloadedIsOpened() {
    // 2022 in the permanent rules (someone forgot the reload): firewalld
    // refuses to add it again, which is no failure; the reload opens it.
    m_services.setFirewalldRuns(true);
    // Each port is in a different state: 5353 is open and permanent, 2022 is permanent only, and
    // 8080 is neither.
    m_services.openPorts = {u"5353/udp"_s};
    m_services.permanentPorts = {u"2022/tcp"_s, u"5353/udp"_s};
    SystemAdministratorFixes administrator(kPorts);
    const FixOutcome outcome = runFix(administrator, FixId::openFirewallPorts);
    QCOMPARE(int(outcome.kind), int(Kind::done));
    // 2022 is named as opened too, because it was closed in the running firewall until the reload.
    QCOMPARE(outcome.reason, FixTexts::firewallOpened(u"public"_s, {u"2022/tcp"_s, u"8080/tcp"_s}));
    // 2022 is still tried, since the fix goes by what is open now; 5353 is open and is left alone.
    QCOMPARE(m_services.callsOf(QStringLiteral("FirewallD1.config.zone.addPort")),
             (QStringList{u"FirewallD1.config.zone.addPort(2022, tcp)"_s,
                          u"FirewallD1.config.zone.addPort(8080, tcp)"_s}));
    QCOMPARE(m_services.calls.constLast(), QStringLiteral("FirewallD1.reload()"));
    // The refused 2022 must not stop the fix before 8080 is added and the reload is made.
    QCOMPARE(m_services.openPorts, (QSet<QString>{u"2022/tcp"_s, u"8080/tcp"_s, u"5353/udp"_s}));
}

void TestAdministratorFixes::cancelledPromptChangesNothing() {
    // Through the runner, as the setup window's button goes: the prompt
    // closed, the fix ends cancelled, nothing is logged and no check runs.
    m_services.installedUnits = {QStringLiteral("ssh.service")};
    m_services.consent = Consent::dismissed;
    DiagnosticInputs inputs;
    inputs.homeDir = QDir::homePath();
    FixRunner runner(nullptr, inputs);
    // The runner takes ownership of the fixes, and gets them before it is asked whether it can run
    // the offer.
    runner.setAdministratorFixes(std::make_unique<SystemAdministratorFixes>(kPorts));
    const FixOffer offer = administratorOffer(FixId::enableRemoteLogin, CheckId::sshDaemon);
    QVERIFY(runner.canRun(offer));
    // Both spies are in place before the run, so that nothing sent early is missed.
    QSignalSpy finished(&runner, &FixRunner::finished);
    QSignalSpy logged(&runner, &FixRunner::logLine);
    runner.run(offer);
    QVERIFY(finished.wait(5000));
    // The signal carries the outcome as its second argument and the status of the check as its
    // third.
    QCOMPARE(int(finished.constFirst().at(1).value<FixOutcome>().kind), int(Kind::cancelled));
    // Pending shows that the check was not run again: nothing changed, so there is no new result.
    QCOMPARE(finished.constFirst().at(2).value<DiagnosticStatus>().kind,
             DiagnosticStatus::Kind::pending);
    QCOMPARE(logged.size(), 0);
    QVERIFY(m_services.enabledUnits.isEmpty());
    QVERIFY(m_services.activeUnits.isEmpty());
    // A cancelled fix must free the runner, or the button could not be used for another try.
    QVERIFY(!runner.isBusy());
}

QTEST_GUILESS_MAIN(TestAdministratorFixes)
#include "tst_administratorfixes.moc"
