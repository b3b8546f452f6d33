// End to end: a phone's fresh key paired over HTTP with curl ends up where a
// real OpenSSH server reads it, and that key then logs in; the phone is in
// the device list with the fingerprint ssh-keygen gives, and once removed
// there its key no longer logs in. With the real Eternal Terminal of this
// build, the phone's whole road: pairing, then an `et` session over that
// SSH login to our etserver.
#include "core/PairedDevices.h"
#include "core/PairingSession.h"
#include "platform/UserName.h"
#include "server/ServerManager.h"
#include "support/TestSshd.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {
// Pairs the key at `phoneKey` over HTTP, as the phone does; true once paired.
bool pairOverHttp(ServerManager& manager, const AppConfig& config, const QString& phoneKey) {
    manager.pairingSession()->startPairing();
    // curl runs beside our event loop, which serves its request.
    QProcess curl;
    QSignalSpy curlDone(&curl, &QProcess::finished);
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-sS"), QStringLiteral("-H"),
                QStringLiteral("X-Device-Name: E2E Phone"), QStringLiteral("--data-binary"),
                u'@' + phoneKey + QStringLiteral(".pub"),
                QStringLiteral("http://127.0.0.1:%1/pair?token=%2")
                    .arg(config.pairingPort)
                    .arg(manager.pairingSession()->pairingCode())});
    if (!curlDone.wait(10'000))
        return false;
    return curl.readAllStandardOutput() == "Paired Successfully" &&
           QTest::qWaitFor([&] { return !manager.pairingSession()->listener(); }, 5000);
}
} // namespace

class TestPairingSshd : public QObject {
    Q_OBJECT
private slots:
    void pairedKeyLogsIn();
    void pairedPhoneRunsAnEtSession();
};

void TestPairingSshd::pairedKeyLogsIn() {
    if (const QString why = TestSshd::unavailableReason(); !why.isEmpty())
        QSKIP(qPrintable(why));

    TestWorld world;
    QVERIFY(world.isValid());
    const QString phoneKey = world.path() + QStringLiteral("/phone_ed25519");
    const QString keyFile = world.home() + QStringLiteral("/.ssh/authorized_keys");
    QVERIFY(TestSshd::generateKey(phoneKey));
    TestSshd sshd;
    QVERIFY2(sshd.start(world.path(), keyFile), sshd.output().constData());
    QByteArray output;
    QVERIFY2(!sshd.logsIn(phoneKey, &output), "logged in before pairing");

    ServerManager manager(world.config());
    manager.startServer();
    QTRY_VERIFY(manager.isRunning());
    QVERIFY(manager.pairingSession()->listener());
    manager.pairingSession()->startPairing();

    // curl runs beside our event loop, which serves its request.
    QProcess curl;
    QSignalSpy curlDone(&curl, &QProcess::finished);
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-sS"), QStringLiteral("-H"),
                QStringLiteral("X-Device-Name: E2E Phone"), QStringLiteral("--data-binary"),
                u'@' + phoneKey + QStringLiteral(".pub"),
                QStringLiteral("http://127.0.0.1:%1/pair?token=%2")
                    .arg(world.config().pairingPort)
                    .arg(manager.pairingSession()->pairingCode())});
    QVERIFY(curlDone.wait(10'000));
    QCOMPARE(curl.readAllStandardOutput(), QByteArray("Paired Successfully"));
    QTRY_VERIFY(!manager.pairingSession()->listener());
    QCOMPARE(manager.pairingSession()->lastPairedDevice(), QStringLiteral("E2E Phone"));

    QVERIFY2(sshd.logsIn(phoneKey, &output), output.constData());
    manager.stopServer();

    QProcess keygen;
    keygen.start(QStringLiteral("ssh-keygen"),
                 {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"),
                  QStringLiteral("-f"), phoneKey + QStringLiteral(".pub")});
    QVERIFY(keygen.waitForFinished(10'000));
    const QString fingerprint =
        QString::fromLatin1(keygen.readAllStandardOutput().split(' ').value(1));
    const QList<DeviceEntry> devices = manager.pairedDevices()->entries();
    QCOMPARE(devices.size(), 1);
    QCOMPARE(devices.first().name, QStringLiteral("E2E Phone"));
    QCOMPARE(devices.first().fingerprint, fingerprint);
    QVERIFY(devices.first().isAuthorized);

    QCOMPARE(manager.pairedDevices()->remove(fingerprint).kind, DeviceRemoval::Kind::removed);
    QVERIFY2(!sshd.logsIn(phoneKey, &output), "the removed phone still logs in");
    QVERIFY(manager.pairedDevices()->entries().isEmpty());
}

void TestPairingSshd::pairedPhoneRunsAnEtSession() {
    if (const QString why = TestSshd::unavailableReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    SKIP_WITHOUT_REAL_ETSERVER();
    const QString et = realEtProgram(QStringLiteral("et"));
    const QString etterminal = realEtProgram(QStringLiteral("etterminal"));
    QVERIFY2(!et.isEmpty() && !etterminal.isEmpty(), "etserver was built without et or etterminal");
    // et wants a terminal; script(1) gives it one.
    if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty())
        QSKIP("needs script (bsdutils) to give et a terminal");

    TestWorld world;
    QVERIFY(world.useRealEtserver());
    const QString phoneKey = world.path() + QStringLiteral("/phone_ed25519");
    QVERIFY(TestSshd::generateKey(phoneKey));
    TestSshd sshd;
    QVERIFY2(sshd.start(world.path(), world.home() + QStringLiteral("/.ssh/authorized_keys")),
             sshd.output().constData());
    ServerManager manager(world.config());
    manager.startServer();
    QTRY_VERIFY(manager.isRunning());
    QVERIFY2(waitForTcpPort(world.config().serverPort, 10'000), qPrintable(manager.logs()));
    QVERIFY(pairOverHttp(manager, world.config(), phoneKey));

    // etterminal as the login runs it, keeping its log in this world.
    const QString logs = world.path() + QStringLiteral("/et-logs");
    QVERIFY(QDir().mkpath(logs));
    const QString terminal = world.path() + QStringLiteral("/bin/etterminal");
    QVERIFY(writeFile(terminal, QStringLiteral("#!/bin/sh\nexec '%1' --logdir '%2' \"$@\"\n")
                                    .arg(etterminal, logs)
                                    .toUtf8()));
    QVERIFY(
        QFile::setPermissions(terminal, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QStringList client = {et,
                          QStringLiteral("--terminal-path"),
                          terminal,
                          QStringLiteral("--serverfifo"),
                          world.config().fifoPath,
                          QStringLiteral("-p"),
                          QString::number(world.config().serverPort),
                          QStringLiteral("--logdir"),
                          logs};
    // The phone's key alone, and nothing written to the user's known_hosts.
    for (const QString& option :
         {QStringLiteral("Port=%1").arg(sshd.port()), QStringLiteral("IdentityFile=") + phoneKey,
          QStringLiteral("IdentitiesOnly=yes"), QStringLiteral("StrictHostKeyChecking=no"),
          QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("BatchMode=yes"),
          QStringLiteral("LogLevel=ERROR")})
        client << QStringLiteral("--ssh-option") << option;
    // The shell keeps no history in the real home; the sum shows it ran.
    client << QStringLiteral("-c") << QStringLiteral("unset HISTFILE; echo road-$((6*7))")
           << currentLoginName() + QStringLiteral("@127.0.0.1");
    QStringList quoted;
    for (const QString& word : client)
        quoted << u'\'' + QString(word).replace(u'\'', QStringLiteral("'\\''")) + u'\'';

    QProcess session;
    session.setProcessChannelMode(QProcess::MergedChannels);
    QSignalSpy sessionDone(&session, &QProcess::finished);
    session.start(QStringLiteral("script"),
                  {QStringLiteral("-qec"), quoted.join(u' '), QStringLiteral("/dev/null")});
    const bool finished = sessionDone.wait(30'000) || session.state() == QProcess::NotRunning;
    const QByteArray output = session.readAll();
    if (!finished) {
        session.kill();
        session.waitForFinished(2000);
    }
    QVERIFY2(finished, output.constData());
    QCOMPARE(session.exitCode(), 0);
    QVERIFY2(output.contains("road-42"), output.constData());
    // The session went through our server, which still runs.
    QVERIFY2(manager.logs().contains(QStringLiteral("[etserver] ")), qPrintable(manager.logs()));
    QVERIFY(manager.isRunning());
    manager.stopServer();
}

QTEST_GUILESS_MAIN(TestPairingSshd)
#include "tst_pairingsshd.moc"
