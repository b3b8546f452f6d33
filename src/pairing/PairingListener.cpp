#include "pairing/PairingListener.h"

#include "diagnostics/NetworkIdentity.h"
#include "pairing/ClosedConnectionsReport.h"
#include "pairing/ConnectionLimit.h"
#include "pairing/PairingConnection.h"
#include "pairing/PairingLogging.h"
#include "pairing/PairingProtocol.h"
#include "pairing/PairingTexts.h"
#include "pairing/RequestRouter.h"
#include "pairing/ServiceAdvertiser.h"
#include "pairing/StatusRequestQueue.h"
#include "platform/Console.h"
#include "platform/DescriptorLimit.h"

#include <QTcpServer>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {
// After a failed accept, when to try again.
constexpr int kAcceptRetryMs = 100;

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
    , m_inputs(std::move(inputs))
    , m_maxConnections(m_inputs.maxConnections > 0 ? m_inputs.maxConnections
                                                   : connectionLimitFor(openFileLimit()))
    , m_statusQueue(new StatusRequestQueue(m_inputs.diagnostics))
    , m_closedReport(new ClosedConnectionsReport(this)) {}

PairingListener::~PairingListener() {
    stop();
    // Let go of each; those with a request in hand go on to their answer.
    const QList<PairingConnection*> open = m_connections;
    for (PairingConnection* connection : open) {
        connection->disconnect(this);
        if (!connection->hasDeliveredRequest())
            connection->cancel();
    }
    if (m_statusQueue)
        m_statusQueue->release();
}

void PairingListener::start(Port port) {
    m_port = port;
    m_statusQueue->setPairingPort(port);
    auto* server = new QTcpServer(this);
    // Room for a burst of phones and crowds alike before we accept them.
    server->setListenBacklogSize(kListenBacklog);
    // Qt sets SO_REUSEADDR on Unix listeners, so a port whose earlier
    // sockets are still closing can be bound again.
    if (!server->listen(QHostAddress::Any, port)) {
        m_startError = server->errorString();
        Console::writeLine(PairingTexts::startFailed(m_startError));
        delete server;
        return;
    }
    m_startError.clear();
    retire(std::exchange(m_server, server));
    m_acceptPaused = false;
    server->setMaxPendingConnections(kMaxPendingConnections);
    connect(server, &QTcpServer::newConnection, this, &PairingListener::acceptPending);
    connect(server, &QTcpServer::acceptError, this, &PairingListener::acceptFailed);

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
    m_closedReport->flush();
}

Port PairingListener::boundPort() const {
    return m_server ? m_server->serverPort() : 0;
}

bool PairingListener::isListening() const {
    return m_server && m_server->isListening();
}

int PairingListener::statusRunsStarted() const {
    return m_statusQueue ? m_statusQueue->runsStarted() : 0;
}

void PairingListener::acceptPending() {
    for (;;) {
        QTcpServer* server = m_server.data();
        if (!server || m_acceptPaused || !server->hasPendingConnections())
            break;
        if (m_connections.size() >= m_maxConnections && !makeRoom()) {
            // Every connection holds a whole request: newcomers wait in the
            // backlog until one of them has been answered.
            m_acceptPaused = true;
            server->pauseAccepting();
            break;
        }
        QTcpSocket* socket = server->nextPendingConnection();
        if (!socket)
            break;
        handleConnection(new PairingConnection(socket, kRequestTimeoutMs));
    }
}

bool PairingListener::makeRoom() {
    // The oldest first: a phone sends its request at once, so the one that
    // has waited longest without a whole request is the likeliest squatter.
    // One whose bytes are still on their way in is spared: in a burst of
    // phones each would otherwise close another before it is read.
    const auto oldest = std::find_if(
        m_connections.cbegin(), m_connections.cend(), [](const PairingConnection* held) {
            return !held->hasDeliveredRequest() && !held->hasUnreadBytes();
        });
    if (oldest == m_connections.cend())
        return false;
    m_closedReport->noteMadeRoom();
    (*oldest)->cancel(); // leaves the list through finished()
    return true;
}

void PairingListener::connectionFinished(PairingConnection* connection) {
    const qsizetype index = m_connections.indexOf(connection);
    if (index >= 0)
        m_connections.removeAt(index);
    if (m_acceptPaused && m_server) {
        m_acceptPaused = false;
        m_server->resumeAccepting();
        // Qt may hold accepted ones already; they announce no new signal.
        QMetaObject::invokeMethod(this, &PairingListener::acceptPending, Qt::QueuedConnection);
    }
}

void PairingListener::acceptFailed() {
    // Qt stops accepting after a failed accept (for example when every
    // descriptor is taken); a moment later there may be room again.
    QTimer::singleShot(kAcceptRetryMs, this, [this] {
        if (m_server && !m_acceptPaused)
            m_server->resumeAccepting();
    });
}

void PairingListener::handleConnection(PairingConnection* connection) {
    m_connections.append(connection);
    const QPointer<PairingListener> self(this);
    connect(connection, &PairingConnection::finished, this, &PairingListener::connectionFinished);
    connect(connection, &PairingConnection::timedOut, m_closedReport,
            &ClosedConnectionsReport::noteIdle);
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
        qCDebug(pairingLog) << "Status request from" << connection->peerDescription();
        handleStatusRequest(connection);
        return;
    case RequestRoute::pairing:
        qCDebug(pairingLog) << "Pairing request from" << connection->peerDescription()
                            << (plan.decision.accepted ? "accepted" : "refused");
        handlePairingDecision(connection, plan.decision);
        return;
    case RequestRoute::notFound:
        qCDebug(pairingLog) << "Unknown request from" << connection->peerDescription();
        connection->respond(plan.decision.response);
        return;
    }
}

void PairingListener::handleStatusRequest(PairingConnection* connection) {
    // The queue outlives us, so the answer comes even if we are gone.
    if (m_statusQueue)
        m_statusQueue->enqueue(connection);
    else
        connection->cancel();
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
