#include "pairing/PairingListener.h"

#include "diagnostics/DiagnosticEngine.h"
#include "diagnostics/NetworkIdentity.h"
#include "pairing/PairingConnection.h"
#include "pairing/PairingProtocol.h"
#include "pairing/PairingTexts.h"
#include "pairing/RequestRouter.h"
#include "pairing/ServiceAdvertiser.h"
#include "platform/Console.h"

#include <QTcpServer>

#include <utility>

namespace {
// Deleted later: the object may be the sender of the signal being handled.
void retire(QObject* object) {
    if (!object)
        return;
    object->disconnect();
    object->setParent(nullptr);
    object->deleteLater();
}
} // namespace

PairingListener::PairingListener(PairingListenerInputs inputs, QObject* parent)
    : QObject(parent)
    , m_inputs(std::move(inputs)) {}

PairingListener::~PairingListener() {
    stop();
    for (const QPointer<PairingConnection>& connection : std::as_const(m_connections)) {
        PairingConnection* open = connection.data();
        if (open && !open->hasDeliveredRequest())
            open->cancel();
    }
}

void PairingListener::start(Port port) {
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

    if (m_inputs.advertiseService) {
        retire(std::exchange(m_advertiser, createServiceAdvertiser(this)));
        connect(m_advertiser, &ServiceAdvertiser::stateChanged, this,
                [](const QString& state) { Console::writeLine(PairingTexts::state(state)); });
        connect(m_advertiser, &ServiceAdvertiser::advertising, this,
                [](const QString& name) { Console::writeLine(PairingTexts::advertising(name)); });
        m_advertiser->publish(QStringLiteral("TarvikMac-") + getShortHostName(),
                              QLatin1String(kServiceType), port);
    }
    Console::writeLine(PairingTexts::started(port));
    // A Qt listener is ready as soon as listen() returns.
    Console::writeLine(PairingTexts::state(QStringLiteral("ready")));
}

void PairingListener::stop() {
    if (ServiceAdvertiser* advertiser = std::exchange(m_advertiser, nullptr)) {
        advertiser->withdraw();
        retire(advertiser);
    }
    if (QTcpServer* server = std::exchange(m_server, nullptr)) {
        server->close();
        retire(server);
        Console::writeLine(PairingTexts::state(QStringLiteral("cancelled")));
    }
}

Port PairingListener::boundPort() const {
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
    PairingSnapshot snapshot;
    if (m_inputs.pairingState)
        snapshot = m_inputs.pairingState();
    const RequestPlan plan = planRequest(text, snapshot);
    switch (plan.route) {
    case RequestRoute::status:
        handleStatusRequest(connection);
        return;
    case RequestRoute::pairing:
        handlePairingDecision(connection, plan.decision);
        return;
    case RequestRoute::notFound:
        connection->respond(plan.decision.response);
        return;
    }
}

void PairingListener::handleStatusRequest(PairingConnection* connection) {
    // A fresh engine each time: nothing is cached between requests. It
    // belongs to the connection, so the answer comes even if we are gone.
    auto* engine = new DiagnosticEngine(m_inputs.diagnostics, connection);
    const Port pairingPort = m_port;
    const QPointer<PairingConnection> target(connection);
    connect(engine, &DiagnosticEngine::finished, connection, [engine, target, pairingPort] {
        if (target)
            target->respond(
                statusResponse(encodeStatusResponse(engine->buildStatusResponse(pairingPort))));
        engine->deleteLater();
    });
    engine->runAllChecks();
}

void PairingListener::handlePairingDecision(PairingConnection* connection,
                                            const PairingDecision& decision) {
    if (!decision.accepted) {
        if (decision.consoleLine)
            Console::writeLine(*decision.consoleLine);
        // Answered before the lock-out may drop us: the connection outlives us.
        connection->respond(decision.response);
        if (decision.wrongCode)
            emit wrongCodeOffered();
        return;
    }
    // Storing the key drops this listener (later) on success.
    const QPointer<PairingListener> self(this);
    bool stored = true;
    emit keyOffered(*decision.accepted, &stored);
    if (!stored) {
        connection->respond(
            textResponse(PairingTexts::internalError(), PairingTexts::bodyKeyNotSaved()));
        return;
    }
    if (decision.consoleLine)
        Console::writeLine(*decision.consoleLine);
    if (self)
        emit paired(*decision.accepted);
    connection->respond(decision.response);
}
