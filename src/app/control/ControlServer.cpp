#include "app/control/ControlServer.h"

#include "app/control/ControlConnection.h"
#include "app/control/ControlProtocol.h"
#include "app/control/ControlTexts.h"
#include "platform/Console.h"
#include "platform/PeerCredentials.h"
#include "platform/SocketFile.h"
#include "platform/SystemError.h"
#include "server/ServerManager.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

namespace {
// How long a refused peer may keep its connection: long enough to send its
// request and read the answer, too short to hold anything.
constexpr int kRefusedLingerMs = 1000;

// Tells a peer of another user why nothing will be done and lets it go.
// The connection is closed once the peer has left (or the linger is over),
// not at once: a close with its request still unread, or before it has
// written, resets the peer's end, and the refusal would be lost with it.
void refuse(QLocalSocket* socket, const QByteArray& reply) {
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] { socket->readAll(); });
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    socket->write(reply);
    socket->flush();
    QTimer::singleShot(kRefusedLingerMs, socket, [socket] {
        socket->readAll();
        socket->disconnectFromServer();
    });
    if (socket->state() == QLocalSocket::UnconnectedState)
        socket->deleteLater();
}
} // namespace

ControlServer::ControlServer(QObject* parent)
    : QObject(parent)
    , m_server(new QLocalServer(this)) {
    connect(m_server, &QLocalServer::newConnection, this, &ControlServer::acceptConnections);
}

ControlServer::~ControlServer() {
    // Removes the socket file, so the next start finds nothing stale.
    m_server->close();
}

QString ControlServer::listen(const QString& socketPath) {
    if (const QString problem = clearStaleSocket(socketPath); !problem.isEmpty())
        return problem;
    if (!listenOwnerOnly(*m_server, socketPath))
        return QStringLiteral("%1: %2").arg(socketPath, m_server->errorString());
    return {};
}

void ControlServer::setServerManager(ServerManager* manager) {
    m_manager = manager;
}

ServerManager* ControlServer::serverManager() const {
    return m_manager;
}

void ControlServer::acceptConnections() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        const std::optional<quint32> peer = PeerCredentials::peerUserId(socket->socketDescriptor());
        if (peer != PeerCredentials::currentUserId()) {
            const quint32 uid = peer.value_or(quint32(-1));
            Console::writeLine(ControlTexts::consoleRefusedPeer(uid));
            refuse(socket, errorLine(ControlTexts::replyForeignUser(uid)));
            continue;
        }
        new ControlConnection(socket, this);
    }
}
