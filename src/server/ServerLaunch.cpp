// Launching etserver, capturing its output and noticing its exit.
#include "server/ServerManager.h"

#include "platform/Console.h"
#include "server/EtserverLocator.h"
#include "server/ServerTexts.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

std::optional<QString> ServerManager::etserverURL() const {
    return locateEtserver(m_config);
}

QString ServerManager::supportDirectory() const {
    // A failure shows when etserver cannot use the folder; startServer logs it.
    QDir().mkpath(m_config.supportDir);
    return m_config.supportDir;
}

QString ServerManager::pidFilePath() const {
    return m_config.supportDir + QStringLiteral("/etserver.pid");
}

void ServerManager::startServer() {
    const std::optional<QString> executable = etserverURL();
    if (!executable) {
        Console::writeLine(ServerTexts::consoleEtserverMissing());
        Console::writeLine(ServerTexts::consoleEtserverHelp());
        appendLog(ServerTexts::logEtserverMissing());
        return;
    }
    if (m_serverProcess && m_serverProcess->state() != QProcess::NotRunning)
        stopServer();

    const QString supportDir = supportDirectory();
    const QString fifo = m_config.fifoPath;
    Console::writeLine(ServerTexts::consoleSupportDir(supportDir));
    Console::writeLine(ServerTexts::consoleFifo(fifo));
    appendLog(ServerTexts::logSupportDir(supportDir));
    appendLog(ServerTexts::logFifo(fifo));
    if (const QFileInfo info(supportDir); !info.isDir() || !info.isWritable())
        appendLog(ServerTexts::logSupportDirUnusable(supportDir));
    Console::writeLine(ServerTexts::consoleStarting(*executable));
    appendLog(ServerTexts::logStarting(m_port));

    auto* process = new QProcess(this);
    process->setProgram(*executable);
    process->setArguments(
        {QStringLiteral("--port"), QString::number(m_port), QStringLiteral("--pidfile"),
         pidFilePath(), QStringLiteral("--logdir"), supportDir, QStringLiteral("--serverfifo"),
         fifo, QStringLiteral("--logtostdout"), QStringLiteral("--verbose"), QStringLiteral("1")});
    process->setWorkingDirectory(QFileInfo(*executable).absolutePath());
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setInputChannelMode(QProcess::ForwardedInputChannel);
    process->start(QIODevice::ReadOnly);
    if (!process->waitForStarted()) {
        const QString error = process->errorString();
        Console::writeLine(ServerTexts::consoleLaunchFailed(error));
        appendLog(ServerTexts::logLaunchFailed(error));
        delete process;
        return;
    }

    retireServerProcess();
    m_serverProcess = process;
    m_serverPid = qint32(process->processId());
    m_outputDecoder = {};
    setRunning(true);
    startUptimeTimer();
    // Queued: a stop blocks in waitForFinished(), which reports output and
    // the exit on the spot; their log lines must follow the stop's own.
    connect(
        process, &QProcess::readyReadStandardOutput, this,
        [this, guarded = QPointer<QProcess>(process)] {
            if (guarded)
                readServerOutput(guarded);
        },
        Qt::QueuedConnection);
    connect(
        process, &QProcess::finished, this,
        [this, process](int exitCode, QProcess::ExitStatus) {
            handleServerExit(process, exitCode);
        },
        Qt::QueuedConnection);
    startPairingListener();
}

void ServerManager::readServerOutput(QProcess* process) {
    const QByteArray chunk = process->readAll();
    if (chunk.isEmpty())
        return;
    if (const std::optional<QString> line = m_outputDecoder.lineFor(chunk)) {
        Console::writeLine(*line);
        appendServerOutput(*line);
    }
}

void ServerManager::handleServerExit(QProcess* process, int status) {
    // QProcess reports the signal number as the exit code of a killed child.
    // A server that was replaced by a newer one only leaves its line: the
    // state now belongs to its successor.
    const bool current = process == m_serverProcess || !m_serverProcess;
    if (current) {
        setRunning(false);
        stopUptimeTimer();
        stopPairingListener();
    }
    appendLog(ServerTexts::logExited(status));
}

void ServerManager::retireServerProcess() {
    if (!m_serverProcess)
        return;
    QProcess* old = m_serverProcess;
    m_serverProcess = nullptr;
    if (old->state() == QProcess::NotRunning)
        old->deleteLater();
    else
        connect(old, &QProcess::finished, old, &QObject::deleteLater);
}
