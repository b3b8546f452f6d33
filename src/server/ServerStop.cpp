// Stopping etserver, the quit path and the removal of stray servers.
#include "server/ServerManager.h"

#include "platform/Console.h"
#include "platform/Processes.h"
#include "server/OrphanCleanup.h"
#include "server/ServerTexts.h"

#include <QFile>
#include <QProcess>

#include <csignal>

namespace {
constexpr int kStopGraceMs = 2000;
constexpr int kQuitGraceMs = 1000;
constexpr int kPidFileGraceMs = 500;
constexpr int kAfterKillMs = 100;
} // namespace

void ServerManager::stopServer() {
    if (!m_serverProcess)
        return;
    const qint32 pid = m_serverPid;
    Console::writeLine(ServerTexts::consoleStopping(pid));
    appendLog(ServerTexts::logStopping(pid));
    stopPairingListener();

    QProcess* process = m_serverProcess;
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(kStopGraceMs)) {
            appendLog(ServerTexts::logForceKilling());
            Processes::sendSignal(pid, SIGKILL);
            process->waitForFinished(kAfterKillMs);
        }
    }
    QFile::remove(pidFilePath());
    retireServerProcess();
    setRunning(false);
    stopUptimeTimer();
    appendLog(ServerTexts::logStopped());
}

void ServerManager::stopServerForQuit() {
    if (m_serverProcess && m_serverProcess->state() != QProcess::NotRunning) {
        appendLog(ServerTexts::logStoppingForQuit());
        Processes::sendSignal(m_serverPid, SIGTERM);
        if (!m_serverProcess->waitForFinished(kQuitGraceMs)) {
            Processes::sendSignal(m_serverPid, SIGKILL);
            m_serverProcess->waitForFinished(kAfterKillMs); // reap it; nothing may outlive us
        }
    }
    const QString pidFile = pidFilePath();
    if (const std::optional<qint32> pid = readPidFile(pidFile).pid;
        pid && Processes::isOwnEtserver(*pid)) {
        Processes::sendSignal(*pid, SIGTERM);
        Processes::pauseMs(kPidFileGraceMs);
        if (Processes::exists(*pid))
            Processes::sendSignal(*pid, SIGKILL);
    }
    QFile::remove(pidFile);
}

void ServerManager::cleanUpOrphanedServers() {
    bool found = false;
    const QString pidFile = pidFilePath();
    if (QFile::exists(pidFile)) {
        const PidFileContent content = readPidFile(pidFile);
        if (!content.pid) {
            // Left in place: the quit path removes it.
            appendLog(ServerTexts::logPidFileUnusable(pidFile, content.problem));
        } else {
            if (Processes::isOwnEtserver(*content.pid)) {
                found = true;
                appendLog(ServerTexts::logOrphanFromPidFile(*content.pid));
                killProcess(*content.pid);
            }
            QFile::remove(pidFile);
        }
    }
    const QList<qint32> pids =
        findEtserverProcesses(m_config.processListProgram, m_config.processListArguments);
    for (const qint32 pid : pids) {
        appendLog(ServerTexts::logOrphanFromProcessList(pid));
        killProcess(pid);
    }
    if (!pids.isEmpty() || found)
        appendLog(ServerTexts::logOrphansCleaned());
}
