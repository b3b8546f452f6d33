// Framing and lifetime of one control connection.
#include "app/control/ControlConnection.h"

#include "app/control/ControlLogging.h"
#include "app/control/ControlServer.h"
#include "app/control/ControlTexts.h"
#include "core/PairingSession.h"
#include "platform/LocalSocket.h"
#include "server/ServerManager.h"

#include <QScopedValueRollback>
#include <QTimer>

namespace {
// Events a client may leave unread before it is dropped: a hundred times
// the log's window.
constexpr qint64 kMaxEventBacklog = 1 << 20;
// Unsent replies beyond which no further request is read: a client that
// asks and never reads holds at most this much of our memory.
constexpr qint64 kMaxReplyBacklog = 256 * 1024;
// Requests are taken from the socket in pieces of this size.
constexpr qint64 kReadChunk = 4096;
// How long a dropped follower may take to read its last event.
constexpr int kDropLingerMs = 2000;
} // namespace

ControlConnection::ControlConnection(LocalSocket* socket, ControlServer* server)
    : QObject(server)
    , m_socket(socket)
    , m_server(server) {
    m_socket->setParent(this);
    // What we do not read stays in the kernel, where the client feels it.
    m_socket->setReadBufferSize(kReadChunk);
    connect(m_socket, &LocalSocket::readyRead, this, &ControlConnection::readRequests);
    // Reading resumes as the client takes its replies.
    connect(m_socket, &LocalSocket::bytesWritten, this, &ControlConnection::readRequests);
    connect(m_socket, &LocalSocket::disconnected, this, &ControlConnection::clientGone);
}

ControlConnection::~ControlConnection() = default;

void ControlConnection::begin() {
    readRequests();
}

bool ControlConnection::repliesBacklogged() const {
    return m_socket->bytesToWrite() > kMaxReplyBacklog;
}

void ControlConnection::readRequests() {
    // A reply's flush may report written bytes at once; answer in order.
    if (m_reading)
        return;
    const QScopedValueRollback reading(m_reading, true);
    while (true) {
        processNext();
        // More is read only once every whole request read so far is answered.
        if (m_busy || m_dropping || repliesBacklogged() || m_buffer.contains('\n') ||
            m_socket->state() != LocalSocket::State::connected)
            return;
        const QByteArray more = m_socket->read(kReadChunk);
        if (more.isEmpty())
            return;
        m_buffer += more;
        if (!m_buffer.contains('\n') && m_buffer.size() > kMaxRequestLine + 1) {
            // No way to find the next request in this stream: answer and close.
            reply(errorLine(parseControlRequest(m_buffer).error));
            m_buffer.clear();
            m_socket->disconnectFromServer();
            return;
        }
    }
}

void ControlConnection::processNext() {
    while (!m_busy && !m_dropping && !repliesBacklogged() &&
           m_socket->state() == LocalSocket::State::connected) {
        const std::optional<QByteArray> line = takeControlLine(m_buffer);
        if (!line)
            return;
        const ParsedRequest request = parseControlRequest(*line);
        if (!request.command) {
            qCDebug(controlLog).noquote() << "Control request refused:" << request.error;
            reply(errorLine(request.error));
            continue;
        }
        qCDebug(controlLog).noquote() << "Control request:" << commandName(*request.command);
        handle(*request.command, request.argument);
    }
}

void ControlConnection::handle(ControlCommand command, const QString& argument) {
    if (command == ControlCommand::activate)
        return answerActivate();
    if (command == ControlCommand::quit)
        return answerQuit();
    ServerManager* manager = m_server ? m_server->serverManager() : nullptr;
    if (!manager)
        return reply(errorLine(ControlTexts::replyNotReady()));
    switch (command) {
    case ControlCommand::status:
        return answerStatus(*manager);
    case ControlCommand::server:
        return answerServer(*manager, false);
    case ControlCommand::start:
        return answerStart(*manager);
    case ControlCommand::stop:
        return answerStop(*manager);
    case ControlCommand::logs:
        return answerLogs(*manager, false);
    case ControlCommand::follow:
        return answerLogs(*manager, true);
    case ControlCommand::pair:
        return answerPair(*manager);
    case ControlCommand::unpair:
        return answerUnpair(*manager);
    case ControlCommand::devices:
        return answerDevices(*manager);
    case ControlCommand::removeDevice:
        return answerRemoveDevice(*manager, argument);
    case ControlCommand::fixes:
        return answerFixes(*manager);
    case ControlCommand::fix:
        return answerFix(*manager, argument);
    case ControlCommand::activate:
    case ControlCommand::quit:
        break;
    }
}

void ControlConnection::reply(const QByteArray& line) {
    m_socket->write(line);
    m_socket->flush();
}

void ControlConnection::finishRequest(const QByteArray& line) {
    m_busy = false;
    if (m_socket->state() == LocalSocket::State::connected)
        reply(line);
    readRequests();
}

void ControlConnection::sendEvent(const QString& name, const QByteArray& json) {
    if (m_dropping || m_socket->state() != LocalSocket::State::connected)
        return;
    if (m_socket->bytesToWrite() > kMaxEventBacklog) {
        // A client that stopped reading (a suspended `logs -f`) must not make
        // the program hold an ever longer queue for it. It is told why, in
        // case it reads again soon; otherwise the queue goes a moment later.
        m_dropping = true;
        reply(eventLine(droppedEvent(), {}));
        m_socket->disconnectFromServer();
        QTimer::singleShot(kDropLingerMs, m_socket, &LocalSocket::abort);
        return;
    }
    reply(eventLine(name, json));
}

void ControlConnection::clientGone() {
    // A terminal that vanished while pairing (closed, killed) must not leave
    // pairing mode on with a code nobody sees any more.
    ServerManager* manager = m_server ? m_server->serverManager() : nullptr;
    PairingSession* session = manager ? manager->pairingSession() : nullptr;
    if (m_inPairingSession && session && session->isPairing() &&
        session->pairingCode() == m_sessionCode)
        session->stopPairing();
    m_inPairingSession = false;
    emit finished(this);
}
