#include "pairing/PairingListener.h"

#include "diagnostics/DiagnosticEngine.h"
#include "diagnostics/NetworkIdentity.h"
#include "pairing/DnsSdAdvertiser.h"
#include "pairing/PairingConnection.h"
#include "pairing/PairingProtocol.h"
#include "pairing/PairingTexts.h"
#include "platform/Console.h"
#include "server/ServerManager.h"

#include <QTcpServer>

#include <utility>

namespace {
const QString kServiceType = QStringLiteral("_tarvik-terminal._tcp");

// Deleted later: the object may be the sender of the signal being handled.
void retire(QObject* object) {
    if (!object)
        return;
    object->disconnect();
    object->setParent(nullptr);
    object->deleteLater();
}
} // namespace

PairingListener::PairingListener(ServerManager* manager, AppConfig config, QObject* parent)
    : QObject(parent)
    , m_serverManager(manager)
    , m_config(std::move(config)) {}

PairingListener::~PairingListener() {
    stop();
    for (const QPointer<PairingConnection>& connection : std::as_const(m_connections)) {
        PairingConnection* open = connection.data();
        if (open && !open->hasDeliveredRequest())
            open->cancel();
    }
}

void PairingListener::start(quint16 port) {
    m_port = port;
    auto* server = new QTcpServer(this);
    // Qt sets SO_REUSEADDR on Unix listeners, so a port whose earlier
    // sockets are still closing can be bound again.
    if (!server->listen(QHostAddress::Any, port)) {
        Console::writeLine(PairingTexts::startFailed(server->errorString()));
        delete server;
        return;
    }
    retire(std::exchange(m_server, server));
    server->setMaxPendingConnections(kMaxConnections);
    connect(server, &QTcpServer::newConnection, this, &PairingListener::acceptPending);

    if (m_config.advertiseService) {
        retire(std::exchange(m_advertiser, new DnsSdAdvertiser(this)));
        connect(m_advertiser, &DnsSdAdvertiser::stateChanged, this,
                [](const QString& state) { Console::writeLine(PairingTexts::state(state)); });
        connect(m_advertiser, &DnsSdAdvertiser::advertising, this,
                [](const QString& name) { Console::writeLine(PairingTexts::advertising(name)); });
        m_advertiser->publish(QStringLiteral("TarvikMac-") + getShortHostName(), kServiceType,
                              port);
    }
    Console::writeLine(PairingTexts::started(port));
    // A Qt listener is ready as soon as listen() returns.
    Console::writeLine(PairingTexts::state(QStringLiteral("ready")));
}

void PairingListener::stop() {
    if (DnsSdAdvertiser* advertiser = std::exchange(m_advertiser, nullptr)) {
        advertiser->withdraw();
        retire(advertiser);
    }
    if (QTcpServer* server = std::exchange(m_server, nullptr)) {
        server->close();
        retire(server);
        Console::writeLine(PairingTexts::state(QStringLiteral("cancelled")));
    }
}

quint16 PairingListener::boundPort() const {
    return m_server ? m_server->serverPort() : 0;
}

bool PairingListener::isListening() const {
    return m_server && m_server->isListening();
}

void PairingListener::acceptPending() {
    for (;;) {
        QTcpServer* server = m_server.data();
        if (!server || !server->hasPendingConnections())
            break;
        QTcpSocket* socket = server->nextPendingConnection();
        if (!socket)
            break;
        auto* connection = new PairingConnection(socket, kRequestTimeoutMs);
        Console::writeLine(PairingTexts::newConnection(connection->peerDescription()));
        if (m_connections.size() >= kMaxConnections) {
            Console::writeLine(PairingTexts::tooManyConnections());
            connection->cancel();
            continue;
        }
        handleConnection(connection);
    }
}

void PairingListener::handleConnection(PairingConnection* connection) {
    m_connections.append(connection);
    Console::writeLine(
        PairingTexts::connectionState(describeSocketState(QAbstractSocket::ConnectedState)));
    const QPointer<PairingListener> self(this);
    connect(connection, &PairingConnection::finished, this,
            [this](PairingConnection* done) { m_connections.removeAll(done); });
    connection->onRequest = [self](PairingConnection* from, const QString& text) {
        // A request that arrives after the listener is gone gets no answer.
        if (!self) {
            from->cancel();
            return;
        }
        self->handleRequest(from, text);
    };
}

void PairingListener::handleRequest(PairingConnection* connection, const QString& text) {
    const QString firstLine = requestFirstLine(text);
    switch (routeRequest(firstLine)) {
    case RequestRoute::status:
        handleStatusRequest(connection);
        return;
    case RequestRoute::pairing:
        handlePairingRequest(connection, firstLine, text);
        return;
    case RequestRoute::notFound:
        connection->respond(textResponse(PairingTexts::notFound(), PairingTexts::bodyNotFound()));
        return;
    }
}

void PairingListener::handleStatusRequest(PairingConnection* connection) {
    // A fresh engine each time: nothing is cached between requests. It
    // belongs to the connection, so the answer comes even if we are gone.
    auto* engine = new DiagnosticEngine(m_serverManager, m_config, connection);
    const int pairingPort = m_port;
    const QPointer<PairingConnection> target(connection);
    connect(engine, &DiagnosticEngine::finished, connection, [engine, target, pairingPort] {
        if (target)
            target->respond(
                statusResponse(encodeStatusResponse(engine->buildStatusResponse(pairingPort))));
        engine->deleteLater();
    });
    engine->runAllChecks();
}

void PairingListener::handlePairingRequest(PairingConnection* connection, const QString& firstLine,
                                           const QString& text) {
    PairingSnapshot snapshot;
    if (const ServerManager* manager = m_serverManager.data()) {
        snapshot.hasServerManager = true;
        snapshot.isPairing = manager->isPairing();
        snapshot.pairingToken = manager->pairingToken();
    }
    const PairingDecision decision = decidePairingRequest(firstLine, text, snapshot);
    if (!decision.accepted) {
        if (decision.consoleLine)
            Console::writeLine(*decision.consoleLine);
        // Answered before the lock-out may drop us: the connection outlives us.
        connection->respond(decision.response);
        if (ServerManager* manager = m_serverManager.data(); decision.wrongCode && manager)
            manager->noteWrongPairingCode();
        return;
    }
    // Storing the key drops this listener on success: keep what we need.
    const auto keyReceived = onKeyReceived;
    const auto pairingSuccess = onPairingSuccess;
    const bool stored = !keyReceived || keyReceived(decision.accepted->publicKey);
    if (!stored) {
        connection->respond(
            textResponse(PairingTexts::internalError(), PairingTexts::bodyKeyNotSaved()));
        return;
    }
    if (decision.consoleLine)
        Console::writeLine(*decision.consoleLine);
    if (pairingSuccess)
        pairingSuccess(*decision.accepted);
    connection->respond(decision.response);
}
