// End to end: a phone's fresh key paired over HTTP with curl ends up where a
// real OpenSSH server reads it, and that key then logs in.
#include "platform/UserName.h"
#include "server/ServerManager.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

namespace {
const QString kSshd = QStringLiteral("/usr/sbin/sshd");

bool run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(30'000))
        return false;
    if (output)
        *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

class TestPairingSshd : public QObject {
    Q_OBJECT
private slots:
    void pairedKeyLogsIn();
};

void TestPairingSshd::pairedKeyLogsIn() {
    if (::geteuid() != 0)
        QSKIP("the OpenSSH server needs root");
    if (!QFile::exists(kSshd) || !QFile::exists(QStringLiteral("/usr/bin/ssh")))
        QSKIP("OpenSSH (openssh-server, openssh-client) is not installed");

    TestWorld world;
    QVERIFY(world.isValid());
    const QString hostKey = world.path() + QStringLiteral("/host_ed25519");
    const QString phoneKey = world.path() + QStringLiteral("/phone_ed25519");
    const QString keyFile = world.home() + QStringLiteral("/.ssh/authorized_keys");
    for (const QString& key : {hostKey, phoneKey}) {
        QVERIFY(run(QStringLiteral("ssh-keygen"),
                    {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                     QStringLiteral("-N"), QString(), QStringLiteral("-f"), key}));
    }
    QVERIFY(QDir().mkpath(QStringLiteral("/run/sshd")));

    const quint16 sshPort = freeTcpPort();
    QProcess sshd;
    sshd.setProcessChannelMode(QProcess::MergedChannels);
    sshd.start(kSshd, {QStringLiteral("-D"), QStringLiteral("-e"),
                       QStringLiteral("-f"), QStringLiteral("/dev/null"),
                       QStringLiteral("-o"), QStringLiteral("ListenAddress=127.0.0.1"),
                       QStringLiteral("-o"), QStringLiteral("Port=%1").arg(sshPort),
                       QStringLiteral("-o"), QStringLiteral("HostKey=") + hostKey,
                       QStringLiteral("-o"), QStringLiteral("AuthorizedKeysFile=") + keyFile,
                       QStringLiteral("-o"), QStringLiteral("StrictModes=no"),
                       QStringLiteral("-o"), QStringLiteral("PidFile=none"),
                       QStringLiteral("-o"), QStringLiteral("PasswordAuthentication=no"),
                       QStringLiteral("-o"), QStringLiteral("KbdInteractiveAuthentication=no"),
                       QStringLiteral("-o"), QStringLiteral("PermitRootLogin=prohibit-password")});
    QVERIFY(sshd.waitForStarted());
    const auto stopSshd = qScopeGuard([&] {
        sshd.terminate();
        if (!sshd.waitForFinished(3000))
            sshd.kill();
        sshd.waitForFinished(1000);
    });
    QVERIFY2(waitForTcpPort(sshPort, 10'000), sshd.readAll().constData());

    const QStringList login = {QStringLiteral("-F"),
                               QStringLiteral("/dev/null"),
                               QStringLiteral("-i"),
                               phoneKey,
                               QStringLiteral("-p"),
                               QString::number(sshPort),
                               QStringLiteral("-o"),
                               QStringLiteral("StrictHostKeyChecking=no"),
                               QStringLiteral("-o"),
                               QStringLiteral("UserKnownHostsFile=/dev/null"),
                               QStringLiteral("-o"),
                               QStringLiteral("BatchMode=yes"),
                               QStringLiteral("-o"),
                               QStringLiteral("IdentitiesOnly=yes"),
                               currentLoginName() + QStringLiteral("@127.0.0.1"),
                               QStringLiteral("echo ok")};
    QByteArray output;
    QVERIFY2(!run(QStringLiteral("ssh"), login, &output), "logged in before pairing");

    ServerManager manager(world.config());
    manager.startServer();
    QVERIFY(manager.isRunning());
    QVERIFY(manager.pairingListener());
    manager.togglePairingMode();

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

    QVERIFY2(run(QStringLiteral("ssh"), login, &output), output.constData());
    QCOMPARE(output.trimmed().split('\n').last(), QByteArray("ok"));
    manager.stopServer();
}

QTEST_GUILESS_MAIN(TestPairingSshd)
#include "tst_pairingsshd.moc"
