// What each control request does to the supervisor.
#include "app/control/ControlConnection.h"

#include "app/control/ControlPayloads.h"
#include "app/control/ControlServer.h"
#include "app/control/ControlTexts.h"
#include "diagnostics/DiagnosticEngine.h"
#include "pairing/PairingListener.h"
#include "server/PairedDevices.h"
#include "server/PairingSession.h"
#include "server/ServerManager.h"
#include "server/ServerTexts.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QTimer>

namespace {
// The checks end within about two seconds; this only guards against a
// reply that would otherwise never come.
constexpr int kStatusLimitMs = 15'000;
constexpr int kPairingSettleMs = 200;

// The text of one of the supervisor's own log lines, without its tag.
QString supervisorText(const QString& logLine) {
    const QString prefix = ServerTexts::supervisorPrefix();
    if (!logLine.startsWith(prefix))
        return {};
    return logLine.sliced(prefix.size()).trimmed();
}

int reportedPairingPort(const ServerManager& manager) {
    const PairingListener* listener = manager.pairingListener();
    return listener ? listener->port() : manager.config().pairingPort;
}
} // namespace

void ControlConnection::answerActivate() {
    if (m_server)
        emit m_server->activationRequested();
    if (ServerManager* manager = m_server ? m_server->serverManager() : nullptr)
        return answerServer(*manager, false);
    ServerInfo info;
    info.pid = QCoreApplication::applicationPid();
    const ControlServer* server = m_server.data();
    info.desktop = server && server->isDesktop();
    reply(okLine(encodeServerInfo(info)));
}

void ControlConnection::answerStatus(ServerManager& manager) {
    // The same document the phone gets: a fresh engine, every check run.
    m_busy = true;
    auto* engine = new DiagnosticEngine(manager.diagnosticInputs(), this);
    auto* limit = new QTimer(engine);
    limit->setSingleShot(true);
    const QPointer<ServerManager> target(&manager);
    connect(engine, &DiagnosticEngine::finished, this, [this, engine, target] {
        const ServerManager* live = target.data();
        const int port = live ? reportedPairingPort(*live) : 0;
        finishRequest(okLine(encodeStatusResponse(engine->buildStatusResponse(port))));
        engine->deleteLater();
    });
    connect(limit, &QTimer::timeout, this, [this, engine] {
        engine->disconnect(this);
        finishRequest(errorLine(ControlTexts::replyChecksTimedOut()));
        engine->deleteLater();
    });
    limit->start(kStatusLimitMs);
    engine->runAllChecks();
}

void ControlConnection::answerServer(ServerManager& manager, bool changed) {
    ServerInfo info;
    info.running = manager.isRunning();
    info.port = manager.port();
    info.pid = QCoreApplication::applicationPid();
    info.changed = changed;
    info.etserverFound = manager.etserverPath().has_value();
    const ControlServer* server = m_server.data();
    info.desktop = server && server->isDesktop();
    reply(okLine(encodeServerInfo(info)));
}

void ControlConnection::answerStart(ServerManager& manager) {
    // As the panel's switch: only a stopped server is started.
    if (manager.isRunning())
        return answerServer(manager, false);
    // The reason of a failed start is the supervisor's last line of it.
    QString why;
    const QMetaObject::Connection watch =
        connect(&manager, &ServerManager::logAppended, this, [&why](const QString& text) {
            if (const QString own = supervisorText(text); !own.isEmpty())
                why = own;
        });
    manager.startServer();
    disconnect(watch);
    if (!manager.isRunning()) {
        return reply(errorLine(why.isEmpty() ? ControlTexts::replyStartFailedUnknown()
                                             : ControlTexts::replyStartFailed(why)));
    }
    answerServer(manager, true);
}

void ControlConnection::answerStop(ServerManager& manager) {
    if (!manager.isRunning())
        return answerServer(manager, false);
    manager.stopServer();
    answerServer(manager, true);
}

void ControlConnection::answerLogs(ServerManager& manager, bool follow) {
    reply(okLine(encodeTextField(QStringLiteral("logs"), manager.logs())));
    if (!follow || m_following)
        return;
    m_following = true;
    connect(&manager, &ServerManager::logAppended, this, [this](const QString& text) {
        sendEvent(logEvent(), encodeTextField(QStringLiteral("text"), text));
    });
}

void ControlConnection::answerPair(ServerManager& manager) {
    if (!manager.isRunning())
        return reply(errorLine(ControlTexts::replyServerOff()));
    // The last pairing dropped the listener, or its port was taken: bring
    // one up now, before any code is shown.
    if (!manager.pairingSession()->ensureListener())
        return reply(errorLine(ControlTexts::replyListenerDown(reportedPairingPort(manager))));
    // Through the panel's own operation, so there is a fresh code and a
    // fresh address; when pairing mode is already on, it starts over.
    if (manager.isPairing())
        manager.togglePairingMode();
    manager.togglePairingMode();
    m_inPairingSession = true;
    m_sessionCode = manager.pairingCode();
    watchPairing(manager);
    reply(okLine(encodePairingInfo(
        {manager.pairingCode(), manager.localIP(), reportedPairingPort(manager)})));
}

void ControlConnection::answerUnpair(ServerManager& manager) {
    m_inPairingSession = false;
    if (manager.isPairing())
        manager.togglePairingMode();
    answerServer(manager, false);
}

void ControlConnection::answerQuit() {
    reply(okLine());
    m_socket->waitForBytesWritten(1000);
    // The normal quit path: the application's aboutToQuit stops etserver.
    if (m_server)
        emit m_server->quitRequested();
}

void ControlConnection::watchPairing(ServerManager& manager) {
    if (m_watchingPairing)
        return;
    m_watchingPairing = true;
    connect(&manager, &ServerManager::pairingSucceeded, this, [this](const QString& device) {
        if (m_inPairingSession)
            endPairingSession(pairedEvent(), encodeTextField(QStringLiteral("device"), device));
    });
    // A successful pairing switches pairing mode off a moment before a
    // queued task records its success. Look only once queued tasks have run
    // (a timer fires after them), so it is not taken for an ending without
    // a phone.
    const auto checkSoon = [this] {
        QTimer::singleShot(kPairingSettleMs, this, &ControlConnection::checkPairingEnded);
    };
    connect(&manager, &ServerManager::isPairingChanged, this, checkSoon);
    // A new code from elsewhere makes the one on this terminal useless.
    connect(&manager, &ServerManager::pairingCodeChanged, this, checkSoon);
}

void ControlConnection::checkPairingEnded() {
    ServerManager* manager = m_server ? m_server->serverManager() : nullptr;
    if (!m_inPairingSession || !manager)
        return;
    if (!manager->isPairing() || manager->pairingCode() != m_sessionCode)
        endPairingSession(pairingEndedEvent(), {});
}

void ControlConnection::endPairingSession(const QString& eventName, const QByteArray& json) {
    m_inPairingSession = false;
    sendEvent(eventName, json);
}

void ControlConnection::answerDevices(ServerManager& manager) {
    PairedDevices* devices = manager.pairedDevices();
    devices->refresh();
    reply(okLine(encodeDeviceList({devices->entries(), devices->problem()})));
}

void ControlConnection::answerRemoveDevice(ServerManager& manager, const QString& fingerprint) {
    // The program is the one writer of the files while it runs.
    const PairedDevices::Outcome outcome = manager.pairedDevices()->remove(fingerprint);
    if (outcome.kind != PairedDevices::Outcome::Kind::done)
        return reply(errorLine(outcome.message));
    const QString message =
        outcome.warning.isEmpty() ? outcome.message : outcome.message + u'\n' + outcome.warning;
    reply(okLine(encodeTextField(QStringLiteral("message"), message)));
}
