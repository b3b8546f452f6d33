#include "app/control/ControlServer.h"

#include "app/control/ControlConnection.h"
#include "app/control/ControlProtocol.h"
#include "app/control/ControlTexts.h"
#include "platform/Console.h"
#include "platform/LocalServer.h"
#include "platform/LocalSocket.h"
#include "platform/PeerCredentials.h"
#include "platform/SocketFile.h"
#include "server/ServerManager.h"

#include <QTimer>

#include <utility>

namespace {
// How long a refused peer may keep its connection: long enough to send its
// request and read the answer, too short to hold anything.
constexpr int kRefusedLingerMs = 1000;
} // namespace

ControlServer::ControlServer(QObject* parent)
    : QObject(parent)
    , m_server(new LocalServer(this)) {
    connect(m_server, &LocalServer::accepted, this, &ControlServer::acceptConnection);
}

ControlServer::~ControlServer() {
    // Removes the socket file, so the next start finds nothing stale.
    m_server->close();
    // At once: the server goes from its owner, never from inside one of
    // their calls. None of them reports back any more.
    for (ControlConnection* connection : std::exchange(m_connections, {})) {
        connection->disconnect(this);
        delete connection;
    }
    for (LocalSocket* socket : std::exchange(m_refused, {})) {
        socket->disconnect(this);
        delete socket;
    }
}

std::optional<FileStepError> ControlServer::listen(const QString& socketPath) {
    if (const std::optional<FileStepError> failure = clearStaleSocket(socketPath))
        return failure;
    return m_server->listen(socketPath);
}

void ControlServer::setServerManager(ServerManager* manager) {
    m_manager = manager;
}

ServerManager* ControlServer::serverManager() const {
    return m_manager;
}

void ControlServer::acceptConnection(int descriptor) {
    auto* socket = new LocalSocket(descriptor, this);
    const std::optional<quint32> peer = PeerCredentials::peerUserId(descriptor);
    if (peer != PeerCredentials::currentUserId()) {
        const quint32 uid = peer.value_or(quint32(-1));
        Console::writeLine(ControlTexts::consoleRefusedPeer(uid));
        refuse(socket, errorLine(ControlTexts::replyForeignUser(uid)));
        return;
    }
    auto* connection = new ControlConnection(socket, this);
    // Held before it reads: a client gone already reports so from begin().
    m_connections.append(connection);
    connect(connection, &ControlConnection::finished, this, &ControlServer::connectionFinished);
    connection->begin();
}

void ControlServer::connectionFinished(ControlConnection* connection) {
    if (!m_connections.removeOne(connection))
        return;
    connection->disconnect(this);
    // It is inside its own call still.
    connection->deleteLater();
}

// Tells a peer of another user why nothing will be done and lets it go.
// The connection is closed once the peer has left (or the linger is over),
// not at once: a close with its request still unread, or before it has
// written, resets the peer's end, and the refusal would be lost with it.
void ControlServer::refuse(LocalSocket* socket, const QByteArray& reply) {
    m_refused.append(socket);
    connect(socket, &LocalSocket::readyRead, socket, [socket] { socket->readAll(); });
    connect(socket, &LocalSocket::disconnected, this, [this, socket] { refusedGone(socket); });
    socket->write(reply);
    socket->flush();
    QTimer::singleShot(kRefusedLingerMs, socket, [socket] {
        socket->readAll();
        socket->disconnectFromServer();
    });
    if (socket->state() == LocalSocket::State::unconnected)
        refusedGone(socket);
}

void ControlServer::refusedGone(LocalSocket* socket) {
    if (!m_refused.removeOne(socket))
        return;
    socket->disconnect(this);
    // It may be the sender of the signal being handled.
    socket->deleteLater();
}
