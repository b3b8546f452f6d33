#include "server/ServerManager.h"

#include "core/PairedDevices.h"
#include "core/PairingSession.h"
#include "core/Preferences.h"
#include "server/EtserverSupervisor.h"
#include "server/FixRunner.h"
#include "server/LogBuffer.h"
#include "server/QuitGate.h"
#include "server/RestartBudget.h"
#include "server/ServerTexts.h"
#include "server/SessionReadiness.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QTimer>

namespace {
// Enough of a dying server's output for its reason, kept for the
// notification that it stopped.
constexpr qsizetype kLastOutputCharacters = 4000;
} // namespace

ServerManager::ServerManager(AppConfig config, QObject* parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_port(m_config.serverPort)
    , m_preferences(std::make_unique<Preferences>(m_config))
    , m_supervisor(std::make_unique<EtserverSupervisor>(m_config))
    , m_devices(std::make_unique<PairedDevices>(m_config))
    , m_readiness(std::make_unique<SessionReadiness>(m_config))
    , m_pairing(std::make_unique<PairingSession>(m_config, diagnosticInputs()))
    , m_restartTimer(std::make_unique<QTimer>())
    , m_fixes(std::make_unique<FixRunner>(this, DiagnosticInputs{})) {
    connect(m_supervisor.get(), &EtserverSupervisor::logLine, this, &ServerManager::appendLog);
    connect(m_supervisor.get(), &EtserverSupervisor::outputLine, this,
            &ServerManager::appendServerOutput);
    connect(m_supervisor.get(), &EtserverSupervisor::started, this, &ServerManager::serverStarted);
    connect(m_supervisor.get(), &EtserverSupervisor::startingChanged, this,
            &ServerManager::isStartingChanged);
    connect(m_supervisor.get(), &EtserverSupervisor::stopping, m_pairing.get(),
            &PairingSession::stopListener);
    connect(m_supervisor.get(), &EtserverSupervisor::stopped, this, &ServerManager::serverStopped);
    // A server being stopped serves nobody: the views show it off at once,
    // and stopFinished() says when it has gone.
    connect(m_supervisor.get(), &EtserverSupervisor::stopping, this, &ServerManager::serverStopped);
    connect(m_supervisor.get(), &EtserverSupervisor::stopped, this, [this] {
        if (!m_supervisor->isStopping())
            emit stopFinished();
    });

    connect(m_pairing.get(), &PairingSession::logLine, this, &ServerManager::appendLog);
    connect(m_supervisor.get(), &EtserverSupervisor::startFailed, this,
            [this](const StartFailure& failure) {
                setLastStartFailure(failure);
                // The listener that came up before the start goes with it.
                if (!m_isRunning)
                    m_pairing->stopListener();
                emit startFailed(failure);
            });
    m_pairing->setKeyStore([devices = QPointer<PairedDevices>(m_devices.get())](
                               const QString& deviceName,
                               const QString& publicKey) -> std::optional<KeyFileError> {
        if (!devices)
            return KeyFileError{ServerTexts::shuttingDownText(), ServerTexts::shuttingDownText()};
        return devices->storePairing(deviceName, publicKey, QDateTime::currentDateTimeUtc());
    });
    connect(m_devices.get(), &PairedDevices::logLine, this, &ServerManager::appendLog);
    connect(m_fixes.get(), &FixRunner::logLine, this, &ServerManager::appendLog);
    connect(m_supervisor.get(), &EtserverSupervisor::exitedUnexpectedly, this,
            [this](int status, int signal) {
                emit serverExitedUnexpectedly(m_lastServerOutput, signal);
                scheduleRestart(status);
            });
    m_restartTimer->setSingleShot(true);
    connect(m_restartTimer.get(), &QTimer::timeout, this, [this] {
        m_restartsMs.append(m_clock.elapsed());
        setLastStartFailure({});
        m_supervisor->start();
    });
    m_clock.start();
    connect(m_supervisor.get(), &EtserverSupervisor::quitStopFinished, this,
            &ServerManager::quitStopFinished);

    // Nothing here waits: strays found are ended from the event loop, and
    // a start waits for that inside the supervisor. The listener comes
    // first, so a phone is answered while they go.
    const bool autoStart = m_preferences->autoStartServer();
    if (autoStart)
        m_pairing->startListener();
    m_supervisor->cleanUpOrphanedServers();
    m_devices->recoverAtStart();
    if (auto* app = QCoreApplication::instance()) {
        // A quit waits for the server's stop, from the event loop; what is
        // left once the loop is over is killed without waiting.
        m_quitGate = std::make_unique<QuitGate>(*this, app);
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { m_supervisor->killForExit(); });
    }
    if (autoStart)
        startServer();
}

ServerManager::~ServerManager() {
    // The parts go with the members, the session (and its listener) first.
    // Ending etserver is the quit path's job. Nothing the parts say while
    // they go may reach this half-destroyed object.
    m_supervisor->disconnect(this);
    m_pairing->disconnect(this);
    m_devices->disconnect(this);
}

std::optional<QString> ServerManager::etserverPath() const {
    return m_supervisor->etserverPath();
}

QString ServerManager::supportDirectory() const {
    return m_supervisor->supportDirectory();
}

QString ServerManager::pidFilePath() const {
    return m_supervisor->pidFilePath();
}

DiagnosticInputs ServerManager::diagnosticInputs() const {
    DiagnosticInputs inputs = diagnosticInputsFor(m_config);
    const QPointer<const ServerManager> self(this);
    inputs.isServerRunning = [self]() -> std::optional<bool> {
        if (const ServerManager* manager = self.data())
            return manager->isRunning();
        return std::nullopt;
    };
    // A server that runs but could not open its port serves nobody.
    // Nor does one that no phone's session can reach.
    inputs.serverProblem = [self]() -> QString {
        if (const ServerManager* manager = self.data()) {
            const QString failure = manager->startFailureMessage();
            return failure.isEmpty() ? manager->sessionProblem() : failure;
        }
        return {};
    };
    // No start can bring up a server that is not there.
    inputs.isServerInstalled = [self] {
        const ServerManager* manager = self.data();
        return !manager || manager->etserverPath().has_value();
    };
    return inputs;
}

QString ServerManager::sessionProblem() const {
    const qint32 pid = m_supervisor->serverPid();
    if (!m_isRunning || pid == 0)
        return {};
    return m_readiness->problem(pid, m_supervisor->runningMs(), [this] { return etserverPath(); });
}

void ServerManager::startServer() {
    cancelRestart();
    setLastStartFailure({});
    m_supervisor->start();
}

// A stop is a stop: no restart comes after it.
void ServerManager::stopServer() {
    cancelRestart();
    m_supervisor->stop();
}

void ServerManager::stopServerForQuit() {
    cancelRestart();
    m_supervisor->stopForQuit();
}

bool ServerManager::isStarting() const {
    return m_supervisor->isStarting();
}

bool ServerManager::isStopping() const {
    return m_supervisor->isStopping();
}

bool ServerManager::isCleaningUp() const {
    return m_supervisor->isCleaningUp();
}

bool ServerManager::isQuitStopFinished() const {
    return m_supervisor->isQuitStopFinished();
}

void ServerManager::scheduleRestart(int status) {
    // A server that died as it started has failed to start: the start
    // failure says why, and starting it again would fail the same way.
    if (m_lastStartFailure.failed())
        return;
    const std::optional<int> delay = nextRestartDelayMs(m_restartsMs, m_clock.elapsed());
    if (!delay) {
        appendLog(ServerTexts::logRestartsSpent(kMaxRestarts));
        return;
    }
    const auto restart =
        std::count_if(m_restartsMs.cbegin(), m_restartsMs.cend(),
                      [this](qint64 at) { return m_clock.elapsed() - at < kRestartWindowMs; });
    appendLog(ServerTexts::logRestarting(status, *delay, int(restart) + 1, kMaxRestarts));
    m_restartTimer->start(*delay);
}

void ServerManager::cancelRestart() {
    m_restartTimer->stop();
}

void ServerManager::serverStarted() {
    m_lastServerOutput.clear();
    m_runningFor.start();
    m_startedAtMs = QDateTime::currentMSecsSinceEpoch();
    setRunning(true);
    emit uptimeChanged();
    // The first status request may come at once: the login's answer is
    // on its way by then.
    m_readiness->refresh(true);
    // One may be up already: an observer of isRunning switched pairing on.
    m_pairing->ensureListener();
}

void ServerManager::serverStopped() {
    const bool wasRunning = m_isRunning;
    setRunning(false);
    m_runningFor.invalidate();
    if (wasRunning)
        emit uptimeChanged();
    m_pairing->stopListener();
}

void ServerManager::setRunning(bool running) {
    if (running == m_isRunning)
        return;
    m_isRunning = running;
    emit isRunningChanged();
}

double ServerManager::uptime() const {
    if (!m_isRunning || !m_runningFor.isValid())
        return 0;
    return double(m_runningFor.elapsed() / 1000);
}

void ServerManager::setLastStartFailure(const StartFailure& failure) {
    if (failure == m_lastStartFailure)
        return;
    m_lastStartFailure = failure;
    emit lastStartFailureChanged();
}

void ServerManager::clearLogs() {
    if (m_logs.isEmpty())
        return;
    m_logs.clear();
    emit logsChanged();
}

void ServerManager::appendLog(const QString& line) {
    m_logs += line;
    emit logAppended(line);
    emit logsChanged();
}

void ServerManager::appendServerOutput(const QString& line) {
    // The last few lines, not the last chunk: a dying server's reason
    // often comes before its stack trace.
    m_lastServerOutput = lastCharacters(m_lastServerOutput + u'\n' + line, kLastOutputCharacters);
    m_logs += line;
    m_logs += u'\n';
    m_logs = lastCharacters(m_logs);
    emit logAppended(line + u'\n');
    emit logsChanged();
}
