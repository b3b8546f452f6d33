#include "server/EtserverSupervisor.h"

#include "diagnostics/DiagnosticTexts.h"
#include "platform/Console.h"
#include "platform/DescriptorLimit.h"
#include "platform/OutputPipe.h"
#include "platform/PeerCredentials.h"
#include "platform/ProcessEnding.h"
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

#include <csignal>
#include <unistd.h>
#include <utility>

namespace {
constexpr int kStopGraceMs = 2000;
constexpr int kQuitGraceMs = 1000;
constexpr int kPidFileGraceMs = 500;
constexpr int kOrphanGraceMs = 1000;
constexpr int kAfterKillMs = 100;
constexpr int kServerLogsKept = 5;
// How often a busy server's output is read at most.
constexpr std::chrono::milliseconds kOutputInterval(50);
// The executable's name as the kernel keeps it.
const QByteArray kEtserverName = QByteArrayLiteral("etserver");

} // namespace

EtserverSupervisor::EtserverSupervisor(const AppConfig& config, QObject* parent)
    : QObject(parent)
    , m_config(config) {}

EtserverSupervisor::~EtserverSupervisor() {
    for (QProcess* process : {m_serverProcess.data(), m_launching.data()}) {
        if (!process || process->state() == QProcess::NotRunning)
            continue;
        process->disconnect(this);
        process->kill();
        // Reaps the killed child. The program destroys its supervisor only
        // after its event loop has returned, when nothing waits on it; the
        // quit path has stopped the server before then, so this is for tests.
        process->waitForFinished(kAfterKillMs);
    }
}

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
    if (m_quitState != QuitState::none)
        return;
    if (startWaits()) {
        m_startWaiting = true;
        return noteStarting();
    }
    // The launch under way is the start asked for.
    if (isLaunching())
        return;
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
    if (m_serverProcess && m_serverProcess->state() != QProcess::NotRunning) {
        // The new one starts once the old one is gone.
        stop();
        m_startWaiting = isStopping();
        if (m_startWaiting)
            return noteStarting();
    }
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
    // Its output comes through a pipe of ours that is read at most every
    // few milliseconds: a server logging thousands of lines a second then
    // costs a handful of wake-ups, not one a line.
    auto* output = new OutputPipe(kOutputInterval, process);
    const int outputEnd = output->open() ? output->writeEnd() : -1;
    if (outputEnd >= 0) {
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
    } else {
        process->setProcessChannelMode(QProcess::MergedChannels);
    }
    // etserver gets the descriptor limit we were started with, not ours.
    process->setChildProcessModifier([outputEnd] {
        restoreInheritedOpenFileLimit();
        if (outputEnd >= 0) {
            ::dup2(outputEnd, STDOUT_FILENO);
            ::dup2(outputEnd, STDERR_FILENO);
        }
    });
    process->setInputChannelMode(QProcess::ForwardedInputChannel);
    // One that ended by itself is no longer the server: its exit, told
    // later, is not this start's.
    retireServerProcess();
    // Qt tells from the event loop whether exec() worked (its start-up
    // pipe closes at exec), or, for a fork that failed, inside start().
    m_launching = process;
    m_launchOutput.clear();
    connect(output, &OutputPipe::received, this,
            [this, guarded = QPointer<QProcess>(process)](const QByteArray& bytes) {
                if (!guarded)
                    return;
                if (guarded == m_launching)
                    m_launchOutput.append(bytes);
                else
                    takeServerOutput(guarded, bytes);
            });
    connect(process, &QProcess::started, this,
            [this, process, output] { launched(process, output); });
    connect(process, &QProcess::errorOccurred, this,
            [this, process](QProcess::ProcessError error) { launchFailed(process, error); });
    noteStarting();
    process->start(QIODevice::ReadOnly);
    output->closeWriteEnd();
}

void EtserverSupervisor::launched(QProcess* process, OutputPipe* output) {
    if (process != m_launching)
        return;
    m_launching = nullptr;
    retireServerProcess();
    m_serverProcess = process;
    m_quitting = m_quitState != QuitState::none;
    m_serverPid = qint32(process->processId());
    m_outputDecoder = {};
    m_sinceLaunch.start();
    m_startFailureReported = false;
    // Queued, as the exit is: output read with the exit comes before it.
    connect(
        process, &QProcess::readyReadStandardOutput, this,
        [this, guarded = QPointer<QProcess>(process)] {
            if (guarded)
                takeServerOutput(guarded, guarded->readAll());
        },
        Qt::QueuedConnection);
    connect(
        process, &QProcess::finished, this,
        [this, process, output = QPointer<OutputPipe>(output)](int exitCode,
                                                               QProcess::ExitStatus exitStatus) {
            qCDebug(serverLog) << "etserver" << process->processId() << "ended:" << exitStatus
                               << exitCode;
            // A stop's closing line comes first, then what it still said.
            if (process == m_serverProcess && m_stopEnding)
                finishStop();
            // Its last words before the line that it ended.
            if (output)
                output->readNow();
            // A killed child's exit code is the signal's number.
            handleServerExit(process, exitCode, exitStatus == QProcess::CrashExit ? exitCode : 0);
        },
        Qt::QueuedConnection);
    // A stop or the quit asked for meanwhile ends it as it would a server
    // that had run; the view never shows it running.
    if (std::exchange(m_stopAfterLaunch, false)) {
        beginStop();
    } else if (m_quitState == QuitState::stopping) {
        endChildForQuit();
    } else {
        emit started();
    }
    for (const QByteArray& chunk : std::exchange(m_launchOutput, {}))
        takeServerOutput(process, chunk);
    // Without our pipe, what came before the connection waits in Qt's buffer.
    takeServerOutput(process, process->readAll());
    noteStarting();
}

void EtserverSupervisor::launchFailed(QProcess* process, QProcess::ProcessError error) {
    if (process != m_launching || error != QProcess::FailedToStart)
        return;
    m_launching = nullptr;
    m_launchOutput.clear();
    const QString why = process->errorString();
    Console::writeLine(ServerTexts::consoleLaunchFailed(why));
    emit logLine(ServerTexts::logLaunchFailed(why));
    // Not here: Qt is still inside this process's own code.
    process->disconnect(this);
    process->deleteLater();
    const bool stopAsked = std::exchange(m_stopAfterLaunch, false);
    emit startFailed({StartFailure::Kind::couldNotLaunch, why, {}, error});
    if (m_quitState == QuitState::stopping) {
        endPidFileServerForQuit();
    } else if (stopAsked) {
        // The stop has nothing to end, and nothing to say.
        emit stopped();
        startIfWaiting();
    }
    noteStarting();
}

void EtserverSupervisor::noteStarting() {
    if (std::exchange(m_toldStarting, isStarting()) != m_toldStarting)
        emit startingChanged();
}

void EtserverSupervisor::takeServerOutput(QProcess* process, const QByteArray& chunk) {
    if (chunk.isEmpty())
        return;
    // A stop's lines stay together; what the server says meanwhile follows.
    if (process == m_serverProcess && m_stopEnding) {
        m_heldOutput.append(chunk);
        return;
    }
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

void EtserverSupervisor::emitOutput(const QByteArray& chunk) {
    if (const std::optional<QString> line = m_outputDecoder.lineFor(chunk)) {
        Console::writeLine(*line);
        emit outputLine(*line);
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
    if (current || (!m_serverProcess && !isLaunching()))
        emit stopped();
    emit logLine(ServerTexts::logExited(status));
    // Ended by the quit, it did not fail to start.
    if (current && !m_quitting && m_sinceLaunch.elapsed() < kStartWatchMs)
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
    m_startWaiting = false;
    if (isLaunching())
        m_stopAfterLaunch = true;
    else
        beginStop();
    noteStarting();
}

void EtserverSupervisor::beginStop() {
    if (!m_serverProcess || m_stopEnding)
        return;
    const qint32 pid = m_serverPid;
    Console::writeLine(ServerTexts::consoleStopping(pid));
    emit logLine(ServerTexts::logStopping(pid));
    emit stopping();

    if (m_serverProcess->state() == QProcess::NotRunning) {
        finishStop();
        return;
    }
    auto* ending = new ProcessEnding(pid, {kStopGraceMs, kAfterKillMs}, this);
    m_stopEnding = ending;
    connect(ending, &ProcessEnding::killing, this,
            [this] { emit logLine(ServerTexts::logForceKilling()); });
    connect(ending, &ProcessEnding::finished, this, &EtserverSupervisor::finishStop);
    ending->start();
}

void EtserverSupervisor::finishStop() {
    if (!m_serverProcess)
        return;
    if (ProcessEnding* ending = m_stopEnding.data()) {
        m_stopEnding = nullptr;
        ending->deleteLater();
    }
    QFile::remove(pidFilePath());
    retireServerProcess();
    emit stopped();
    emit logLine(ServerTexts::logStopped());
    for (const QByteArray& chunk : std::exchange(m_heldOutput, {}))
        emitOutput(chunk);
    if (m_quitState == QuitState::stopping)
        endPidFileServerForQuit();
    else
        startIfWaiting();
}

void EtserverSupervisor::startIfWaiting() {
    if (std::exchange(m_startWaiting, false))
        start();
    noteStarting();
}

void EtserverSupervisor::stopForQuit() {
    if (m_quitState != QuitState::none)
        return;
    m_quitState = QuitState::stopping;
    m_quitting = true;
    m_startWaiting = false;
    noteStarting();
    // A stop under way goes on; its end leads to the pid file's server.
    // So does a launch's, once it is known, and the strays' clean-up.
    if (isStopping() || isLaunching() || m_cleaningUp)
        return;
    endChildForQuit();
}

void EtserverSupervisor::endChildForQuit() {
    if (!m_serverProcess || m_serverProcess->state() == QProcess::NotRunning)
        return endPidFileServerForQuit();
    emit logLine(ServerTexts::logStoppingForQuit());
    auto* ending = new ProcessEnding(m_serverPid, {kQuitGraceMs, kAfterKillMs}, this);
    connect(ending, &ProcessEnding::finished, this, [this, ending] {
        ending->deleteLater();
        endPidFileServerForQuit();
    });
    ending->start();
}

void EtserverSupervisor::endPidFileServerForQuit() {
    const QString pidFile = pidFilePath();
    const PidFileContent content = readPidFile(pidFile);
    if (content.pid && isServerOfPidFile(*content.pid, pidFile)) {
        auto* ending = new ProcessEnding(*content.pid, {kPidFileGraceMs, 0}, this);
        connect(ending, &ProcessEnding::finished, this, [this, ending] {
            ending->deleteLater();
            finishQuit();
        });
        ending->start();
        return;
    }
    if (!content.pid && !content.missing)
        emit logLine(ServerTexts::logPidFileUnusable(pidFile, content));
    finishQuit();
}

void EtserverSupervisor::finishQuit() {
    if (m_quitState == QuitState::done)
        return;
    QFile::remove(pidFilePath());
    m_quitState = QuitState::done;
    emit quitStopFinished();
}

void EtserverSupervisor::killForExit() {
    m_quitting = true;
    m_quitState = QuitState::done;
    m_startWaiting = false;
    if (m_serverProcess && m_serverProcess->state() != QProcess::NotRunning)
        Processes::sendSignal(m_serverPid, SIGKILL);
    // Strays still being ended, or not yet reached, go too: only those
    // still started with our pid file, as the scan found them.
    if (m_cleaningUp) {
        QList<qint32> strays = m_orphans;
        if (m_endingOrphan > 0)
            strays.prepend(m_endingOrphan);
        for (const qint32 pid : std::as_const(strays)) {
            if (isServerOfPidFile(pid, pidFilePath()))
                Processes::sendSignal(pid, SIGKILL);
        }
    }
    // Forked, but its exec() not yet reported.
    if (const QProcess* process = m_launching.data(); process && process->processId() > 0)
        Processes::sendSignal(qint32(process->processId()), SIGKILL);
    const QString pidFile = pidFilePath();
    if (const PidFileContent content = readPidFile(pidFile);
        content.pid && isServerOfPidFile(*content.pid, pidFile))
        Processes::sendSignal(*content.pid, SIGKILL);
    QFile::remove(pidFile);
}

void EtserverSupervisor::cleanUpOrphanedServers() {
    if (m_cleaningUp)
        return;
    m_cleaningUp = true;
    m_orphansFound = false;
    // Reading the pid file and /proc takes a moment, never a wait: only
    // the end of what they find is waited for, from the event loop.
    endPidFileOrphan();
}

void EtserverSupervisor::endPidFileOrphan() {
    const QString pidFile = pidFilePath();
    if (const PidFileContent content = readPidFile(pidFile); !content.missing) {
        if (!content.pid) {
            // Left in place: the quit path removes it.
            emit logLine(ServerTexts::logPidFileUnusable(pidFile, content));
        } else if (isServerOfPidFile(*content.pid, pidFile)) {
            m_orphansFound = true;
            emit logLine(ServerTexts::logOrphanFromPidFile(*content.pid));
            // The file goes once its server has: the scan must not find it again.
            return endOrphan(*content.pid, &EtserverSupervisor::scanForOrphans);
        } else {
            QFile::remove(pidFile);
        }
    }
    scanForOrphans();
}

void EtserverSupervisor::scanForOrphans() {
    const QString pidFile = pidFilePath();
    if (m_orphansFound)
        QFile::remove(pidFile);
    // Only servers started for this support folder: the user's own Eternal
    // Terminal server and other instances' servers are left alone.
    m_orphans = findEtserverProcesses(pidFile);
    m_orphansFound = m_orphansFound || !m_orphans.isEmpty();
    endNextOrphan();
}

void EtserverSupervisor::endNextOrphan() {
    if (m_orphans.isEmpty()) {
        if (m_orphansFound)
            emit logLine(ServerTexts::logOrphansCleaned());
        m_cleaningUp = false;
        emit orphansCleaned();
        if (m_quitState == QuitState::stopping)
            endChildForQuit();
        else
            startIfWaiting();
        return;
    }
    const qint32 pid = m_orphans.takeFirst();
    emit logLine(ServerTexts::logOrphanFromProcessList(pid));
    endOrphan(pid, &EtserverSupervisor::endNextOrphan);
}

// A server left by an earlier run: said on the console only, never in the
// log, which already names how it was found.
void EtserverSupervisor::endOrphan(qint32 pid, void (EtserverSupervisor::*next)()) {
    if (!Processes::exists(pid))
        return (this->*next)();
    Console::writeLine(ServerTexts::consoleKilling(pid));
    m_endingOrphan = pid;
    auto* ending = new ProcessEnding(pid, {kOrphanGraceMs, kAfterKillMs}, this);
    connect(ending, &ProcessEnding::killing, this,
            [pid] { Console::writeLine(ServerTexts::consoleForceKilling(pid)); });
    connect(ending, &ProcessEnding::finished, this, [this, ending, next] {
        ending->deleteLater();
        m_endingOrphan = 0;
        (this->*next)();
    });
    ending->start();
}
