// What each control request does to the supervisor.
#include "app/control/ControlConnection.h"

#include "app/control/ControlPayloads.h"
#include "app/control/ControlServer.h"
#include "app/control/ControlTexts.h"
#include "core/PairedDevices.h"
#include "core/PairingEndTexts.h"
#include "core/PairingSession.h"
#include "diagnostics/DiagnosticEngine.h"
#include "pairing/PairingListener.h"
#include "platform/HeapTrim.h"
#include "platform/LocalSocket.h"
#include "server/EtserverSupervisor.h"
#include "server/ServerManager.h"

#include <QCoreApplication>
#include <QTimer>

namespace {
// The checks end within about two seconds; this only guards against a
// reply that would otherwise never come.
constexpr int kStatusLimitMs = 15'000;
// A client reads a long device list in well under this.
constexpr int kTrimAfterListMs = 1'000;
// How long a quit waits for its reply to leave.
constexpr int kQuitFlushMs = 1'000;

int reportedPairingPort(const ServerManager& manager) {
    const PairingListener* listener = manager.pairingSession()->listener();
    return listener ? listener->port() : manager.config().pairingPort;
}

ServerInfo serverInfoOf(const ServerManager& manager, const ControlServer* server, bool changed) {
    ServerInfo info;
    info.running = manager.isRunning();
    info.port = manager.port();
    info.pid = QCoreApplication::applicationPid();
    info.changed = changed;
    info.etserverFound = manager.etserverPath().has_value();
    info.startFailure = info.etserverFound
                            ? manager.startFailureMessage()
                            : describeStartFailure({StartFailure::Kind::notFound,
                                                    manager.config().etserverOverride});
    info.desktop = server && server->isDesktop();
    return info;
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
    answerAfterChecks(manager, [](const DiagnosticEngine& engine, const ServerManager* live) {
        const int port = live ? reportedPairingPort(*live) : 0;
        return okLine(encodeStatusResponse(engine.buildStatusResponse(port)));
    });
}

void ControlConnection::answerAfterChecks(
    ServerManager& manager,
    std::function<QByteArray(const DiagnosticEngine&, const ServerManager*)> answer) {
    m_busy = true;
    auto* engine = new DiagnosticEngine(manager.diagnosticInputs(), this);
    auto* limit = new QTimer(engine);
    limit->setSingleShot(true);
    const QPointer<ServerManager> target(&manager);
    connect(engine, &DiagnosticEngine::finished, this, [this, engine, target, answer] {
        finishRequest(answer(*engine, target.data()));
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
    reply(okLine(encodeServerInfo(serverInfoOf(manager, m_server.data(), changed))));
}

void ControlConnection::answerStart(ServerManager& manager) {
    // As the panel's switch: only a stopped server is started. One being
    // stopped is started again once it has gone.
    if (manager.isRunning() && !manager.isStopping())
        return answerServer(manager, false);
    manager.startServer();
    if (manager.lastStartFailure().failed())
        return reply(errorLine(ControlTexts::replyStartFailed(manager.startFailureMessage())));
    // A taken port shows only once etserver runs: answer when the start has
    // settled, or as soon as it fails. A start that waits for a stop or the
    // clean-up of stray servers settles from its launch.
    m_busy = true;
    auto* settle = new QTimer(this);
    settle->setSingleShot(true);
    const QPointer<ServerManager> target(&manager);
    connect(&manager, &ServerManager::startFailed, settle, [this, settle, target] {
        settle->deleteLater();
        settle->disconnect();
        finishRequest(errorLine(
            ControlTexts::replyStartFailed(target ? target->startFailureMessage() : QString())));
    });
    connect(settle, &QTimer::timeout, this, [this, settle, target] {
        settle->deleteLater();
        settle->disconnect();
        if (!target)
            return finishRequest(errorLine(ControlTexts::replyNotReady()));
        finishRequest(okLine(encodeServerInfo(serverInfoOf(*target, m_server.data(), true))));
    });
    if (manager.isRunning() && !manager.isStopping())
        return settle->start(EtserverSupervisor::kStartSettleMs);
    // The manager itself says it: it is there while it does.
    connect(&manager, &ServerManager::isRunningChanged, settle, [settle, live = &manager] {
        if (live->isRunning() && !settle->isActive())
            settle->start(EtserverSupervisor::kStartSettleMs);
    });
}

void ControlConnection::answerStop(ServerManager& manager) {
    // A start under way is stopped too: once launched, or before.
    if (!manager.isRunning() && !manager.isStopping() && !manager.isStarting())
        return answerServer(manager, false);
    manager.stopServer();
    if (!manager.isStopping())
        return answerServer(manager, true);
    // Answered once the server has gone; other clients are served meanwhile.
    m_busy = true;
    auto* done = new QObject(this);
    const QPointer<ServerManager> target(&manager);
    connect(&manager, &ServerManager::stopFinished, done, [this, done, target] {
        done->deleteLater();
        done->disconnect();
        if (!target)
            return finishRequest(errorLine(ControlTexts::replyNotReady()));
        finishRequest(okLine(encodeServerInfo(serverInfoOf(*target, m_server.data(), true))));
    });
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
    PairingSession& session = *manager.pairingSession();
    if (!session.ensureListener())
        return reply(errorLine(ControlTexts::replyListenerDown(reportedPairingPort(manager),
                                                               session.listenerError())));
    // A fresh code and a fresh address; a session already on starts over.
    m_inPairingSession = false;
    watchPairing(session);
    session.startPairing();
    m_inPairingSession = true;
    m_sessionCode = session.pairingCode();
    PairingInfo info{session.pairingCode(), session.localIP(), reportedPairingPort(manager)};
    // From the session's own clock: a wall clock that jumps changes nothing.
    info.expiresInMs = session.remainingMs();
    reply(okLine(encodePairingInfo(info)));
}

void ControlConnection::answerUnpair(ServerManager& manager) {
    m_inPairingSession = false;
    manager.pairingSession()->stopPairing();
    answerServer(manager, false);
}

void ControlConnection::answerQuit() {
    reply(okLine());
    // The normal quit path, once the reply is on its way (or a second has
    // passed for a client that does not read): the application's quit
    // waits for etserver's stop.
    const QPointer<ControlServer> server = m_server;
    const auto quit = [server] {
        if (server)
            emit server->quitRequested();
    };
    if (m_socket->bytesToWrite() == 0)
        return quit();
    auto* sent = new QTimer(this);
    sent->setSingleShot(true);
    const auto once = [sent, quit] {
        if (!sent->isActive())
            return;
        sent->stop();
        sent->deleteLater();
        quit();
    };
    connect(m_socket, &LocalSocket::bytesWritten, sent, [this, once] {
        if (m_socket->bytesToWrite() == 0)
            once();
    });
    connect(m_socket, &LocalSocket::disconnected, sent, once);
    connect(sent, &QTimer::timeout, sent, [sent, quit] {
        sent->deleteLater();
        quit();
    });
    sent->start(kQuitFlushMs);
}

void ControlConnection::watchPairing(PairingSession& session) {
    if (m_watchingPairing)
        return;
    m_watchingPairing = true;
    // The session is the sender: neither signal comes once it has gone.
    PairingSession* const target = &session;
    connect(target, &PairingSession::pairingEnded, this, [this, target](PairingEndReason reason) {
        if (!m_inPairingSession)
            return;
        if (reason == PairingEndReason::paired) {
            endPairingSession(pairedEvent(), encodeTextField(QStringLiteral("device"),
                                                             target->lastPairedDevice()));
            return;
        }
        endPairingSession(pairingEndedEvent(), encodeTextField(QStringLiteral("reason"),
                                                               PairingEndTexts::nameOf(reason)));
    });
    // A new code from elsewhere makes the one on this terminal useless.
    connect(target, &PairingSession::pairingCodeChanged, this, [this, target] {
        if (m_inPairingSession && target->pairingCode() != m_sessionCode)
            endPairingSession(pairingEndedEvent(),
                              encodeTextField(QStringLiteral("reason"), codeReplacedReason()));
    });
}

void ControlConnection::endPairingSession(const QString& eventName, const QByteArray& json) {
    m_inPairingSession = false;
    sendEvent(eventName, json);
}

void ControlConnection::answerDevices(ServerManager& manager) {
    PairedDevices* devices = manager.pairedDevices();
    devices->refresh();
    reply(okLine(encodeDeviceList({devices->entries(), devices->problem()})));
    // The answer for thousands of keys is megabytes of text, freed once the
    // client has read it: its pages go back to the system a moment later.
    QTimer::singleShot(kTrimAfterListMs, [] { HeapTrim::releaseFreePages(); });
}

void ControlConnection::answerRemoveDevice(ServerManager& manager, const QString& fingerprint) {
    // The program is the one writer of the files while it runs.
    const DeviceRemoval removal = manager.pairedDevices()->remove(fingerprint);
    if (removal.kind != DeviceRemoval::Kind::removed)
        return reply(errorLine(removal.message()));
    const QString warning = removal.warning();
    const QString message =
        warning.isEmpty() ? removal.message() : removal.message() + u'\n' + warning;
    reply(okLine(encodeTextField(QStringLiteral("message"), message)));
}
