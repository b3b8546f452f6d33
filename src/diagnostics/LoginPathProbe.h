#pragma once

#include <QObject>
#include <QString>

#include <optional>

class QProcess;
class QTimer;

// Asks the user's login shell, as an SSH command runs it (sshd's PATH, no
// terminal), where `etterminal` is: `shell -c 'command -v etterminal'`.
// Runs the shell in the background and answers once through finished();
// never blocks the main thread.
class LoginPathProbe : public QObject {
    Q_OBJECT
public:
    // How long the shell may take before the answer is "cannot tell".
    static constexpr int kTimeoutMs = 5000;

    LoginPathProbe(QString shell, QString loginPath, QObject* parent = nullptr);
    // A shell still asking is ended: nothing waits for its answer any more.
    ~LoginPathProbe() override;
    void start();

signals:
    // `found`: the login finds etterminal; nothing when it could not be told
    // (the shell did not start or took too long).
    void finished(std::optional<bool> found);

private:
    void answer(std::optional<bool> found);

    QString m_shell;
    QString m_loginPath;
    QProcess* m_process = nullptr;
    QTimer* m_timeout = nullptr;
    bool m_answered = false;
};
