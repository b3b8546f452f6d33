// End to end: a phone's fresh key paired over HTTP with curl ends up where a
// real OpenSSH server reads it, and that key then logs in; with the real
// Eternal Terminal of this build, the phone's whole road: pairing, then an
// `et` session over that SSH login to our etserver.
#include "platform/UserName.h"
#include "server/ServerManager.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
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

// A phone's key pair and a host key, and an OpenSSH server on 127.0.0.1
// that reads the world's authorized_keys.
class PhoneAndSshd {
public:
    explicit PhoneAndSshd(const TestWorld& world)
        : m_hostKey(world.path() + QStringLiteral("/host_ed25519"))
        , m_phoneKey(world.path() + QStringLiteral("/phone_ed25519"))
        , m_keyFile(world.home() + QStringLiteral("/.ssh/authorized_keys")) {}
    ~PhoneAndSshd() {
        if (m_sshd.state() == QProcess::NotRunning)
            return;
        m_sshd.terminate();
        if (!m_sshd.waitForFinished(3000))
            m_sshd.kill();
        m_sshd.waitForFinished(1000);
    }
    Q_DISABLE_COPY_MOVE(PhoneAndSshd)

    bool start() {
        for (const QString& key : {m_hostKey, m_phoneKey}) {
            if (!run(QStringLiteral("ssh-keygen"),
                     {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                      QStringLiteral("-N"), QString(), QStringLiteral("-f"), key}))
                return false;
        }
        QDir().mkpath(QStringLiteral("/run/sshd"));
        m_port = freeTcpPort();
        m_sshd.setProcessChannelMode(QProcess::MergedChannels);
        m_sshd.start(kSshd,
                     {QStringLiteral("-D"), QStringLiteral("-e"),
                      QStringLiteral("-f"), QStringLiteral("/dev/null"),
                      QStringLiteral("-o"), QStringLiteral("ListenAddress=127.0.0.1"),
                      QStringLiteral("-o"), QStringLiteral("Port=%1").arg(m_port),
                      QStringLiteral("-o"), QStringLiteral("HostKey=") + m_hostKey,
                      QStringLiteral("-o"), QStringLiteral("AuthorizedKeysFile=") + m_keyFile,
                      QStringLiteral("-o"), QStringLiteral("StrictModes=no"),
                      QStringLiteral("-o"), QStringLiteral("PidFile=none"),
                      QStringLiteral("-o"), QStringLiteral("PasswordAuthentication=no"),
                      QStringLiteral("-o"), QStringLiteral("KbdInteractiveAuthentication=no"),
                      QStringLiteral("-o"), QStringLiteral("PermitRootLogin=prohibit-password")});
        return m_sshd.waitForStarted() && waitForTcpPort(m_port, 10'000);
    }
    QString phoneKey() const { return m_phoneKey; }
    quint16 port() const { return m_port; }
    QByteArray output() { return m_sshd.readAll(); }
    // The options every client here logs in with: the phone's key alone,
    // and nothing written to the user's known_hosts.
    QStringList clientOptions() const {
        return {QStringLiteral("Port=%1").arg(m_port),
                QStringLiteral("IdentityFile=") + m_phoneKey,
                QStringLiteral("IdentitiesOnly=yes"),
                QStringLiteral("StrictHostKeyChecking=no"),
                QStringLiteral("UserKnownHostsFile=/dev/null"),
                QStringLiteral("BatchMode=yes"),
                QStringLiteral("LogLevel=ERROR")};
    }

    // Pairs the phone's key over HTTP, as the phone does; true once paired.
    bool pair(ServerManager& manager, const AppConfig& config) const {
        manager.togglePairingMode();
        // curl runs beside our event loop, which serves its request.
        QProcess curl;
        QSignalSpy curlDone(&curl, &QProcess::finished);
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-sS"), QStringLiteral("-H"),
                    QStringLiteral("X-Device-Name: E2E Phone"), QStringLiteral("--data-binary"),
                    u'@' + m_phoneKey + QStringLiteral(".pub"),
                    QStringLiteral("http://127.0.0.1:%1/pair?token=%2")
                        .arg(config.pairingPort)
                        .arg(manager.pairingCode())});
        if (!curlDone.wait(10'000))
            return false;
        return curl.readAllStandardOutput() == "Paired Successfully" &&
               QTest::qWaitFor([&] { return !manager.pairingListener(); }, 5000);
    }

private:
    const QString m_hostKey;
    const QString m_phoneKey;
    const QString m_keyFile;
    quint16 m_port = 0;
    QProcess m_sshd;
};

} // namespace

#define SKIP_WITHOUT_OPENSSH()                                                                     \
    do {                                                                                           \
        if (::geteuid() != 0)                                                                      \
            QSKIP("the OpenSSH server needs root");                                                \
        if (!QFile::exists(kSshd) || !QFile::exists(QStringLiteral("/usr/bin/ssh")))               \
            QSKIP("OpenSSH (openssh-server, openssh-client) is not installed");                    \
    } while (false)

class TestPairingSshd : public QObject {
    Q_OBJECT
private slots:
    void pairedKeyLogsIn();
    void pairedPhoneRunsAnEtSession();
};

void TestPairingSshd::pairedKeyLogsIn() {
    SKIP_WITHOUT_OPENSSH();
    TestWorld world;
    QVERIFY(world.isValid());
    PhoneAndSshd phone(world);
    QVERIFY2(phone.start(), phone.output().constData());

    QStringList login = {QStringLiteral("-F"), QStringLiteral("/dev/null")};
    for (const QString& option : phone.clientOptions())
        login << QStringLiteral("-o") << option;
    login << currentLoginName() + QStringLiteral("@127.0.0.1") << QStringLiteral("echo ok");
    QByteArray output;
    QVERIFY2(!run(QStringLiteral("ssh"), login, &output), "logged in before pairing");

    ServerManager manager(world.config());
    manager.startServer();
    QVERIFY(manager.isRunning());
    QVERIFY(manager.pairingListener());
    QVERIFY(phone.pair(manager, world.config()));
    QCOMPARE(manager.lastPairedDevice(), QStringLiteral("E2E Phone"));

    QVERIFY2(run(QStringLiteral("ssh"), login, &output), output.constData());
    QCOMPARE(output.trimmed().split('\n').last(), QByteArray("ok"));
    manager.stopServer();
}

void TestPairingSshd::pairedPhoneRunsAnEtSession() {
    SKIP_WITHOUT_OPENSSH();
    SKIP_WITHOUT_REAL_ETSERVER();
    const QString et = realEtProgram(QStringLiteral("et"));
    const QString etterminal = realEtProgram(QStringLiteral("etterminal"));
    QVERIFY2(!et.isEmpty() && !etterminal.isEmpty(), "etserver was built without et or etterminal");
    // et wants a terminal; script(1) gives it one.
    if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty())
        QSKIP("needs script (bsdutils) to give et a terminal");

    TestWorld world;
    QVERIFY(world.useRealEtserver());
    PhoneAndSshd phone(world);
    QVERIFY2(phone.start(), phone.output().constData());
    ServerManager manager(world.config());
    manager.startServer();
    QVERIFY(manager.isRunning());
    QVERIFY2(waitForTcpPort(world.config().serverPort, 10'000), qPrintable(manager.logs()));
    QVERIFY(phone.pair(manager, world.config()));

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
    for (const QString& option : phone.clientOptions())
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
    // The session went through our server.
    QVERIFY2(manager.logs().contains(QStringLiteral("[etserver] ")), qPrintable(manager.logs()));
    QVERIFY(manager.isRunning());
    manager.stopServer();
}

QTEST_GUILESS_MAIN(TestPairingSshd)
#include "tst_pairingsshd.moc"
