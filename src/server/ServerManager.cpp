#include "server/ServerManager.h"

#include "diagnostics/NetworkIdentity.h"
#include "pairing/PairingListener.h"
#include "server/PairingToken.h"
#include "server/Preferences.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

namespace {
constexpr int kUptimeTickMs = 1000;
}

ServerManager::ServerManager(AppConfig config, QObject* parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_preferences(new Preferences(m_config, this))
    , m_port(m_config.serverPort) {
    setLocalIP(getLocalIPAddress());
    setPairingToken(generatePairingToken());
    cleanUpOrphanedServers();
    if (auto* app = QCoreApplication::instance()) {
        // The context object ends the subscription with the supervisor.
        connect(app, &QCoreApplication::aboutToQuit, this, &ServerManager::stopServerForQuit);
    }
    if (m_preferences->autoStartServer())
        startServer();
}

ServerManager::~ServerManager() {
    // Releases the listener, timer and process handle; ending etserver is
    // the quit path's job.
    if (m_pairingListener)
        m_pairingListener->stop();
}

void ServerManager::setPairingToken(const QString& token) {
    if (token == m_pairingToken)
        return;
    m_pairingToken = token;
    emit pairingTokenChanged();
}

void ServerManager::setIsPairing(bool pairing) {
    if (pairing == m_isPairing)
        return;
    m_isPairing = pairing;
    // Every switch-on of pairing mode, from here or the setup window, gives
    // a guesser a fresh allowance.
    if (m_isPairing)
        m_wrongPairingCodes = 0;
    emit isPairingChanged();
}

void ServerManager::setRunning(bool running) {
    if (running == m_isRunning)
        return;
    m_isRunning = running;
    emit isRunningChanged();
}

void ServerManager::setUptime(double seconds) {
    if (seconds == m_uptime)
        return;
    m_uptime = seconds;
    emit uptimeChanged();
}

void ServerManager::setLocalIP(const QString& ip) {
    if (ip == m_localIP)
        return;
    m_localIP = ip;
    emit localIPChanged();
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
    m_logs += line;
    m_logs += u'\n';
    m_logs = lastCharacters(m_logs);
    emit logAppended(line + u'\n');
    emit logsChanged();
}

void ServerManager::startUptimeTimer() {
    stopUptimeTimer();
    m_timer = new QTimer(this);
    m_timer->setInterval(kUptimeTickMs);
    connect(m_timer, &QTimer::timeout, this, [this] { setUptime(m_uptime + 1); });
    m_timer->start();
}

void ServerManager::stopUptimeTimer() {
    if (m_timer) {
        m_timer->stop();
        delete m_timer;
        m_timer = nullptr;
    }
    setUptime(0);
}
