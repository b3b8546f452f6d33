#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A real OpenSSH server on 127.0.0.1 and a free port, reading the key file
// it is given, for as long as the object lives. Needs root (sshd's
// privilege separation) and openssh-server and -client installed.
class TestSshd {
public:
    TestSshd() = default;
    ~TestSshd();
    TestSshd(const TestSshd&) = delete;
    TestSshd& operator=(const TestSshd&) = delete;

    // Why this machine cannot run one, or empty.
    static QString unavailableReason();
    // Makes an ed25519 key pair at `path` (and `path`.pub) with ssh-keygen.
    static bool generateKey(const QString& path);

    // Starts sshd with a host key in `folder`; false with output() on failure.
    bool start(const QString& folder, const QString& authorizedKeysFile);
    // Whether `identity` (a private key file) logs in as the current user.
    bool logsIn(const QString& identity, QByteArray* output = nullptr) const;
    QByteArray output();
    quint16 port() const { return m_port; }

private:
    QProcess m_sshd;
    quint16 m_port = 0;
};
