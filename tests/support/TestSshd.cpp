#include "support/TestSshd.h"

#include "platform/UserName.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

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

TestSshd::~TestSshd() {
    if (m_sshd.state() == QProcess::NotRunning)
        return;
    m_sshd.terminate();
    if (!m_sshd.waitForFinished(3000))
        m_sshd.kill();
    m_sshd.waitForFinished(1000);
}

QString TestSshd::unavailableReason() {
    if (::geteuid() != 0)
        return QStringLiteral("the OpenSSH server needs root");
    if (!QFile::exists(kSshd) || !QFile::exists(QStringLiteral("/usr/bin/ssh")))
        return QStringLiteral("OpenSSH (openssh-server, openssh-client) is not installed");
    return {};
}

bool TestSshd::generateKey(const QString& path) {
    return run(QStringLiteral("ssh-keygen"),
               {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                QStringLiteral("-N"), QString(), QStringLiteral("-f"), path});
}

bool TestSshd::start(const QString& folder, const QString& authorizedKeysFile) {
    const QString hostKey = folder + QStringLiteral("/host_ed25519");
    if (!generateKey(hostKey) || !QDir().mkpath(QStringLiteral("/run/sshd")))
        return false;
    m_port = freeTcpPort();
    m_sshd.setProcessChannelMode(QProcess::MergedChannels);
    m_sshd.start(kSshd,
                 {QStringLiteral("-D"), QStringLiteral("-e"),
                  QStringLiteral("-f"), QStringLiteral("/dev/null"),
                  QStringLiteral("-o"), QStringLiteral("ListenAddress=127.0.0.1"),
                  QStringLiteral("-o"), QStringLiteral("Port=%1").arg(m_port),
                  QStringLiteral("-o"), QStringLiteral("HostKey=") + hostKey,
                  QStringLiteral("-o"), QStringLiteral("AuthorizedKeysFile=") + authorizedKeysFile,
                  QStringLiteral("-o"), QStringLiteral("StrictModes=no"),
                  QStringLiteral("-o"), QStringLiteral("PidFile=none"),
                  QStringLiteral("-o"), QStringLiteral("PasswordAuthentication=no"),
                  QStringLiteral("-o"), QStringLiteral("KbdInteractiveAuthentication=no"),
                  QStringLiteral("-o"), QStringLiteral("PermitRootLogin=prohibit-password")});
    return m_sshd.waitForStarted() && waitForTcpPort(m_port, 10'000);
}

bool TestSshd::logsIn(const QString& identity, QByteArray* output) const {
    QByteArray printed;
    const bool ok =
        run(QStringLiteral("ssh"),
            {QStringLiteral("-F"), QStringLiteral("/dev/null"), QStringLiteral("-i"), identity,
             QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-o"),
             QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
             QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-o"),
             QStringLiteral("BatchMode=yes"), QStringLiteral("-o"),
             QStringLiteral("IdentitiesOnly=yes"),
             currentLoginName() + QStringLiteral("@127.0.0.1"), QStringLiteral("echo ok")},
            &printed);
    if (output)
        *output = printed;
    return ok && printed.trimmed().split('\n').last() == "ok";
}

QByteArray TestSshd::output() {
    return m_sshd.readAll();
}
