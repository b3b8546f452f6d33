#include "server/EtserverSupervisor.h"

#include "diagnostics/DiagnosticTexts.h"
#include "platform/Console.h"
#include "platform/DescriptorLimit.h"
#include "platform/PeerCredentials.h"
#include "platform/Processes.h"
#include "platform/SocketPath.h"
#include "platform/UserName.h"
#include "server/EtserverLocator.h"
#include "server/OrphanCleanup.h"
#include "server/ServerLogFiles.h"
#include "server/ServerLogging.h"
#include "server/ServerTexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <utility>

namespace {
constexpr int kStopGraceMs = 2000;
constexpr int kQuitGraceMs = 1000;
constexpr int kPidFileGraceMs = 500;
constexpr int kOrphanGraceMs = 1000;
constexpr int kAfterKillMs = 100;
constexpr int kServerLogsKept = 5;
// The executable's name as the kernel keeps it.
const QByteArray kEtserverName = QByteArrayLiteral("etserver");

// A parent's wait: it also reaps the child.
Processes::ExitWait waitFor(QProcess* process) {
    return [process](int timeoutMs) { return process->waitForFinished(timeoutMs); };
}

// A server left by an earlier run: said on the console only, never in the
// log, which already names how it was found.
void endOrphan(qint32 pid) {
    if (!Processes::exists(pid))
        return;
    Console::writeLine(ServerTexts::consoleKilling(pid));
    Processes::terminate(pid, {kOrphanGraceMs,
                               kAfterKillMs,
                               [pid] { Console::writeLine(ServerTexts::consoleForceKilling(pid)); },
                               {}});
}
} // namespace

EtserverSupervisor::EtserverSupervisor(const AppConfig& config, QObject* parent)
    : QObject(parent)
    , m_config(config) {}

std::optional<QString> EtserverSupervisor::etserverPath() const {
    return locateEtserver(m_config);
}

QString EtserverSupervisor::supportDirectory() const {
    // A failure shows when etserver cannot use the folder; start() logs it.
    QDir().mkpath(m_config.supportDir);
    return m_config.supportDir;
}

QString EtserverSupervisor::pidFilePath() const {
    return m_config.supportDir + QStringLiteral("/etserver.pid");
}

qint32 EtserverSupervisor::serverPid() const {
    return m_serverProcess && m_serverProcess->state() == QProcess::Running ? m_serverPid : 0;
}

qint64 EtserverSupervisor::runningMs() const {
    return m_sinceLaunch.isValid() ? m_sinceLaunch.elapsed() : 0;
}

bool EtserverSupervisor::refuseTakenFifo() {
    // etserver unlinks the path and binds it again: over another user's
    // file it aborts, and over a live server's socket it steals that
    // server's sessions.
    const QString& path = m_config.fifoPath;
    const SocketPathFacts facts = inspectSocketPath(path);
    StartFailure failure{StartFailure::Kind::none, {}, path};
    const quint32 self = PeerCredentials::currentUserId();
    if (facts.kind != SocketPathFacts::Kind::missing && facts.ownerUid != self) {
        failure.kind = StartFailure::Kind::fifoOtherUser;
        failure.detail =
            loginNameOf(facts.ownerUid).value_or(DiagnosticTexts::userId(facts.ownerUid));
    } else if (facts.listener) {
        failure.kind = StartFailure::Kind::fifoInUse;
        if (const QList<qint32> holders = ownProcessesHoldingSocket(*facts.listener);
            !holders.isEmpty())
            failure.detail = QString::number(holders.first());
    } else {
        return false;
    }
    const QString why = describeStartFailure(failure);
    Console::writeLine(ServerTexts::consoleFifoRefused(why));
    emit logLine(ServerTexts::logFifoRefused(why));
    emit startFailed(failure);
    return true;
}

void EtserverSupervisor::start() {
    const std::optional<QString> executable = etserverPath();
    if (!executable) {
        const StartFailure failure{StartFailure::Kind::notFound, m_config.etserverOverride};
        const QString hint = describeStartFailure(failure);
        Console::writeLine(ServerTexts::consoleEtserverMissing());
        Console::writeLine(hint);
        emit logLine(ServerTexts::logEtserverMissing());
        emit logLine(ServerTexts::tag(hint));
        emit startFailed(failure);
        return;
    }
    if (m_serverProcess && m_serverProcess->state() != QProcess::NotRunning)
        stop();
    if (refuseTakenFifo())
        return;

    const QString supportDir = supportDirectory();
    // etserver adds a log file each start; the newest few tell enough.
    pruneServerLogs(supportDir, kServerLogsKept);
    const QString fifo = m_config.fifoPath;
    const qint64 port = m_config.serverPort;
    Console::writeLine(ServerTexts::consoleSupportDir(supportDir));
    Console::writeLine(ServerTexts::consoleFifo(fifo));
    emit logLine(ServerTexts::logSupportDir(supportDir));
    emit logLine(ServerTexts::logFifo(fifo));
    if (const QFileInfo info(supportDir); !info.isDir() || !info.isWritable())
        emit logLine(ServerTexts::logSupportDirUnusable(supportDir));
    Console::writeLine(ServerTexts::consoleStarting(*executable));
    emit logLine(ServerTexts::logStarting(port));

    auto* process = new QProcess(this);
    process->setProgram(*executable);
    process->setArguments(
        {QStringLiteral("--port"), QString::number(port), QStringLiteral("--pidfile"),
         pidFilePath(), QStringLiteral("--logdir"), supportDir, QStringLiteral("--serverfifo"),
         fifo, QStringLiteral("--logtostdout"), QStringLiteral("--verbose"), QStringLiteral("1")});
    qCDebug(serverLog) << "Starting" << *executable << process->arguments();
    process->setWorkingDirectory(QFileInfo(*executable).absolutePath());
    process->setProcessChannelMode(QProcess::MergedChannels);
    // etserver gets the descriptor limit we were started with, not ours.
    process->setChildProcessModifier(&restoreInheritedOpenFileLimit);
    process->setInputChannelMode(QProcess::ForwardedInputChannel);
    process->start(QIODevice::ReadOnly);
    if (!process->waitForStarted()) {
        const QString error = process->errorString();
        Console::writeLine(ServerTexts::consoleLaunchFailed(error));
        emit logLine(ServerTexts::logLaunchFailed(error));
        delete process;
        emit startFailed({StartFailure::Kind::couldNotLaunch, error});
        return;
    }

    retireServerProcess();
    m_serverProcess = process;
    m_quitting = false;
    m_serverPid = qint32(process->processId());
    m_outputDecoder = {};
    m_sinceLaunch.start();
    m_startFailureReported = false;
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
        [this, process](int exitCode, QProcess::ExitStatus exitStatus) {
            qCDebug(serverLog) << "etserver" << process->processId() << "ended:" << exitStatus
                               << exitCode;
            // A killed child's exit code is the signal's number.
            handleServerExit(process, exitCode, exitStatus == QProcess::CrashExit ? exitCode : 0);
        },
        Qt::QueuedConnection);
    emit started();
}

void EtserverSupervisor::readServerOutput(QProcess* process) {
    const QByteArray chunk = process->readAll();
    if (chunk.isEmpty())
        return;
    if (const std::optional<QString> line = m_outputDecoder.lineFor(chunk)) {
        Console::writeLine(*line);
        emit outputLine(*line);
        // The process lingers for seconds after this; the start has failed.
        if (process == m_serverProcess && m_sinceLaunch.elapsed() < kStartWatchMs &&
            (line->contains(ServerTexts::addressInUse()) ||
             line->contains(ServerTexts::addressInUseCode())))
            reportStartFailure(StartFailure::Kind::portInUse, QString::number(m_config.serverPort));
    }
}

void EtserverSupervisor::reportStartFailure(StartFailure::Kind kind, const QString& detail) {
    if (std::exchange(m_startFailureReported, true))
        return;
    emit startFailed({kind, detail});
}

void EtserverSupervisor::handleServerExit(QProcess* process, int status, int signal) {
    // QProcess reports the signal number as the exit code of a killed child.
    // A server that was replaced by a newer one only leaves its line: the
    // state now belongs to its successor.
    const bool current = process == m_serverProcess;
    const bool wasCurrent = m_serverProcess && current && !m_quitting;
    if (current || !m_serverProcess)
        emit stopped();
    emit logLine(ServerTexts::logExited(status));
    if (current && m_sinceLaunch.elapsed() < kStartWatchMs)
        reportStartFailure(StartFailure::Kind::exitedEarly, QString::number(status));
    if (wasCurrent)
        emit exitedUnexpectedly(status, signal);
}

void EtserverSupervisor::retireServerProcess() {
    if (!m_serverProcess)
        return;
    QProcess* old = m_serverProcess;
    m_serverProcess = nullptr;
    if (old->state() == QProcess::NotRunning)
        old->deleteLater();
    else
        connect(old, &QProcess::finished, old, &QObject::deleteLater);
}

void EtserverSupervisor::stop() {
    if (!m_serverProcess)
        return;
    const qint32 pid = m_serverPid;
    Console::writeLine(ServerTexts::consoleStopping(pid));
    emit logLine(ServerTexts::logStopping(pid));
    emit stopping();

    QProcess* process = m_serverProcess;
    if (process && process->state() != QProcess::NotRunning) {
        Processes::terminate(pid, {kStopGraceMs, kAfterKillMs,
                                   [this] { emit logLine(ServerTexts::logForceKilling()); },
                                   waitFor(process)});
    }
    QFile::remove(pidFilePath());
    retireServerProcess();
    emit stopped();
    emit logLine(ServerTexts::logStopped());
}

void EtserverSupervisor::stopForQuit() {
    m_quitting = true;
    if (m_serverProcess && m_serverProcess->state() != QProcess::NotRunning) {
        emit logLine(ServerTexts::logStoppingForQuit());
        // The short wait after SIGKILL reaps it: nothing may outlive us.
        Processes::terminate(m_serverPid,
                             {kQuitGraceMs, kAfterKillMs, {}, waitFor(m_serverProcess)});
    }
    const QString pidFile = pidFilePath();
    const PidFileContent content = readPidFile(pidFile);
    if (content.pid && isServerOfPidFile(*content.pid, pidFile))
        Processes::terminate(*content.pid, {kPidFileGraceMs, 0, {}, {}});
    else if (!content.pid && !content.missing)
        emit logLine(ServerTexts::logPidFileUnusable(pidFile, content.problem));
    QFile::remove(pidFile);
}

void EtserverSupervisor::cleanUpOrphanedServers() {
    bool found = false;
    const QString pidFile = pidFilePath();
    if (const PidFileContent content = readPidFile(pidFile); !content.missing) {
        if (!content.pid) {
            // Left in place: the quit path removes it.
            emit logLine(ServerTexts::logPidFileUnusable(pidFile, content.problem));
        } else {
            if (isServerOfPidFile(*content.pid, pidFile)) {
                found = true;
                emit logLine(ServerTexts::logOrphanFromPidFile(*content.pid));
                endOrphan(*content.pid);
            }
            QFile::remove(pidFile);
        }
    }
    // Only servers started for this support folder: the user's own Eternal
    // Terminal server and other instances' servers are left alone.
    const QList<qint32> pids = findEtserverProcesses(pidFile);
    for (const qint32 pid : pids) {
        emit logLine(ServerTexts::logOrphanFromProcessList(pid));
        endOrphan(pid);
    }
    if (!pids.isEmpty() || found)
        emit logLine(ServerTexts::logOrphansCleaned());
}
