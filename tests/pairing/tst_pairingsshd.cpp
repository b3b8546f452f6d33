// End to end: a phone's fresh key paired over HTTP with curl ends up where a
// real OpenSSH server reads it, and that key then logs in; the phone is in
// the device list with the fingerprint ssh-keygen gives, and once removed
// there its key no longer logs in.
#include "server/PairedDevices.h"
#include "server/ServerManager.h"
#include "support/TestSshd.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

class TestPairingSshd : public QObject {
    Q_OBJECT
private slots:
    void pairedKeyLogsIn();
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
    QVERIFY(manager.isRunning());
    QVERIFY(manager.pairingListener());
    manager.startPairing();

    // curl runs beside our event loop, which serves its request.
    QProcess curl;
    QSignalSpy curlDone(&curl, &QProcess::finished);
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-sS"), QStringLiteral("-H"),
                QStringLiteral("X-Device-Name: E2E Phone"), QStringLiteral("--data-binary"),
                u'@' + phoneKey + QStringLiteral(".pub"),
                QStringLiteral("http://127.0.0.1:%1/pair?token=%2")
                    .arg(world.config().pairingPort)
                    .arg(manager.pairingCode())});
    QVERIFY(curlDone.wait(10'000));
    QCOMPARE(curl.readAllStandardOutput(), QByteArray("Paired Successfully"));
    QTRY_VERIFY(!manager.pairingListener());
    QCOMPARE(manager.lastPairedDevice(), QStringLiteral("E2E Phone"));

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

    QCOMPARE(manager.pairedDevices()->remove(fingerprint).kind, PairedDevices::Outcome::Kind::done);
    QVERIFY2(!sshd.logsIn(phoneKey, &output), "the removed phone still logs in");
    QVERIFY(manager.pairedDevices()->entries().isEmpty());
}

QTEST_GUILESS_MAIN(TestPairingSshd)
#include "tst_pairingsshd.moc"
