#include "diagnostics/LoginPathProbe.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <unistd.h>

LoginPathProbe::LoginPathProbe(QString shell, QString loginPath, QObject* parent)
    : QObject(parent)
    , m_shell(std::move(shell))
    , m_loginPath(std::move(loginPath)) {}

LoginPathProbe::~LoginPathProbe() {
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->disconnect(this);
        m_process->kill();
        // Only a probe still running is reaped here: one torn down with the
        // program after its event loop, when nothing waits on the thread.
        m_process->waitForFinished(1000);
    }
}

void LoginPathProbe::start() {
    if (m_process)
        return;
    m_process = new QProcess(this);
    // A shell that cannot run is told at once: started, it would fail past
    // the descriptors the child closes, where Qt hears of it no more and
    // leaves a child it waits for when the probe goes.
    if (!QFileInfo(m_shell).isExecutable()) {
        const auto unrunnable = [this] { answer(std::nullopt); };
        QMetaObject::invokeMethod(this, unrunnable, Qt::QueuedConnection);
        return;
    }
    // What sshd hands a command: its PATH and the user's names, nothing of
    // this program's environment. SSH_CLIENT, as shells such as bash read
    // their rc file for an SSH command.
    QProcessEnvironment environment;
    const QProcessEnvironment ours = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"USER", "LOGNAME", "LANG"})
        if (ours.contains(QLatin1String(name)))
            environment.insert(QLatin1String(name), ours.value(QLatin1String(name)));
    environment.insert(QStringLiteral("HOME"), QDir::homePath());
    environment.insert(QStringLiteral("SHELL"), m_shell);
    environment.insert(QStringLiteral("PATH"), m_loginPath);
    environment.insert(QStringLiteral("SSH_CLIENT"), QStringLiteral("127.0.0.1 0 22"));
    m_process->setProcessEnvironment(environment);
    m_process->setWorkingDirectory(QDir::homePath());
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    // The shell gets none of our sockets: a connection we close must close.
    m_process->setChildProcessModifier([] { ::close_range(3, ~0U, 0); });
    connect(m_process, &QProcess::finished, this,
            [this](int exitCode, QProcess::ExitStatus status) {
                answer(status == QProcess::NormalExit && exitCode == 0);
            });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            answer(std::nullopt);
    });
    // A timer of the probe's own, stopped at the answer: a single shot of
    // Qt's outlives its context object and would wake an idle program.
    m_timeout = new QTimer(this);
    m_timeout->setSingleShot(true);
    connect(m_timeout, &QTimer::timeout, this, [this] {
        m_process->kill();
        answer(std::nullopt);
    });
    m_timeout->start(kTimeoutMs);
    m_process->start(m_shell, {QStringLiteral("-c"), QStringLiteral("command -v etterminal")});
}

void LoginPathProbe::answer(std::optional<bool> found) {
    if (std::exchange(m_answered, true))
        return;
    if (m_timeout)
        m_timeout->stop();
    emit finished(found);
}
