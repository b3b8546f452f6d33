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

namespace {
// How long a refused peer may keep its connection: long enough to send its
// request and read the answer, too short to hold anything.
constexpr int kRefusedLingerMs = 1000;

// Tells a peer of another user why nothing will be done and lets it go.
// The connection is closed once the peer has left (or the linger is over),
// not at once: a close with its request still unread, or before it has
// written, resets the peer's end, and the refusal would be lost with it.
void refuse(LocalSocket* socket, const QByteArray& reply) {
    QObject::connect(socket, &LocalSocket::readyRead, socket, [socket] { socket->readAll(); });
    QObject::connect(socket, &LocalSocket::disconnected, socket, &QObject::deleteLater);
    socket->write(reply);
    socket->flush();
    QTimer::singleShot(kRefusedLingerMs, socket, [socket] {
        socket->readAll();
        socket->disconnectFromServer();
    });
    if (socket->state() == LocalSocket::State::unconnected)
        socket->deleteLater();
}
} // namespace

ControlServer::ControlServer(QObject* parent)
    : QObject(parent)
    , m_server(new LocalServer(this)) {
    connect(m_server, &LocalServer::accepted, this, &ControlServer::acceptConnection);
}

ControlServer::~ControlServer() {
    // Removes the socket file, so the next start finds nothing stale.
    m_server->close();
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
    new ControlConnection(socket, this);
}
