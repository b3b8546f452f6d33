#include "pairing/PairingConnection.h"

#include "pairing/NetworkText.h"
#include "pairing/PairingProtocol.h"
#include "pairing/PairingTexts.h"
#include "platform/Console.h"
#include "platform/Utf8.h"

#include <QHostAddress>
#include <QSocketNotifier>
#include <QTimer>

#include <utility>

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

QString describeSocketState(QAbstractSocket::SocketState state) {
    switch (state) {
    case QAbstractSocket::UnconnectedState:
        return QStringLiteral("cancelled");
    case QAbstractSocket::HostLookupState:
    case QAbstractSocket::ConnectingState:
        return QStringLiteral("preparing");
    case QAbstractSocket::ConnectedState:
        return QStringLiteral("ready");
    case QAbstractSocket::BoundState:
    case QAbstractSocket::ListeningState:
        return QStringLiteral("setup");
    case QAbstractSocket::ClosingState:
        return QStringLiteral("closing");
    }
    return QStringLiteral("unknown");
}

PairingConnection::PairingConnection(QTcpSocket* socket, int requestTimeoutMs, QObject* parent)
    : QObject(parent)
    , m_socket(socket)
    , m_timeout(new QTimer(this)) {
    m_socket->setParent(this);
    // Qt closes its socket as soon as the peer shuts its sending side (as
    // `nc -N` does after the request). Our own reference keeps the
    // connection open, so the answer still reaches a half-closed peer.
    m_descriptor = ::fcntl(int(m_socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    // Qt's own buffer never holds more than one request's worth.
    m_socket->setReadBufferSize(RequestAssembler::kMaxRequestBytes);
    // Taken now: Qt forgets the peer once it has closed its socket.
    m_peerAddress = m_socket->peerAddress();
    m_peerPort = m_socket->peerPort();
    connect(m_socket, &QTcpSocket::readyRead, this, &PairingConnection::readAvailable);
    connect(m_socket, &QTcpSocket::readChannelFinished, this, &PairingConnection::peerClosed);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &PairingConnection::socketError);
    connect(m_socket, &QTcpSocket::disconnected, this, &PairingConnection::socketClosed);

    m_timeout->setSingleShot(true);
    connect(m_timeout, &QTimer::timeout, this, [this] {
        // Without a whole request, or (rarely) with an answer it never took.
        if (!m_delivered)
            emit timedOut(this);
        cancel();
    });
    m_timeout->start(requestTimeoutMs);
    // Bytes may have arrived before we were connected to readyRead.
    QTimer::singleShot(0, this, &PairingConnection::readAvailable);
}

QString PairingConnection::sourceAddress() const {
    bool isV4 = false;
    const quint32 v4 = m_peerAddress.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : m_peerAddress.toString();
}

QString PairingConnection::peerDescription() const {
    const QString port = QString::number(m_peerPort);
    if (sourceAddress().contains(u':'))
        return u'[' + sourceAddress() + QStringLiteral("]:") + port;
    return sourceAddress() + u':' + port;
}

bool PairingConnection::hasUnreadBytes() const {
    if (m_socket && m_socket->bytesAvailable() > 0)
        return true;
    int pending = 0;
    return m_descriptor >= 0 && ::ioctl(m_descriptor, FIONREAD, &pending) == 0 && pending > 0;
}

void PairingConnection::announce() {
    if (m_announced)
        return;
    m_announced = true;
    Console::writeLine(PairingTexts::newConnection(peerDescription()));
    Console::writeLine(
        PairingTexts::connectionState(describeSocketState(QAbstractSocket::ConnectedState)));
    connect(m_socket, &QTcpSocket::stateChanged, this, [](QAbstractSocket::SocketState state) {
        Console::writeLine(PairingTexts::connectionState(describeSocketState(state)));
    });
}

void PairingConnection::readAvailable() {
    // Once answered or cancelled, what the socket still says is no news.
    if (m_delivered || m_responded || m_finished)
        return;
    while (m_request.room() > 0 && m_socket->bytesAvailable() > 0) {
        const QByteArray chunk = m_socket->read(m_request.room());
        if (chunk.isEmpty())
            break;
        m_request.append(chunk);
    }
    if (m_request.isComplete())
        deliver();
}

void PairingConnection::peerClosed() {
    // A peer that closes early is answered from what it sent.
    readAvailable();
    if (!m_delivered && !m_responded && !m_finished)
        deliver();
}

void PairingConnection::socketError(QAbstractSocket::SocketError error) {
    if (error == QAbstractSocket::RemoteHostClosedError) {
        peerClosed();
        return;
    }
    if (m_delivered || m_responded || m_finished)
        return;
    announce();
    Console::writeLine(PairingTexts::receiveError(m_socket->errorString()));
    cancel();
}

void PairingConnection::deliver() {
    m_delivered = true;
    m_timeout->stop();
    announce();
    const std::optional<QString> text = decodeUtf8Strict(m_request.bytes());
    if (!text || text->isEmpty()) {
        Console::writeLine(PairingTexts::noData());
        cancel();
        return;
    }
    // Escaped: a line feed in the request must not forge a console line.
    Console::writeLine(
        PairingTexts::receivedRequest(escapeControlCharacters(redactedRequestStart(*text))));
    releaseSocket();
    if (onRequest)
        onRequest(this, *text);
    else
        cancel();
}

PairingConnection::~PairingConnection() {
    closeDescriptor();
}

void PairingConnection::socketClosed() {
    // A request in hand is still answered, through our own reference.
    if (m_delivered && !m_responded && m_descriptor >= 0)
        return;
    finish();
}

void PairingConnection::releaseSocket() {
    // The request is in hand and the answer goes out through our own
    // reference: Qt's socket and its read buffer (16 KiB once it has read)
    // can go now, so a crowd waiting for its report costs little.
    if (!m_socket || m_descriptor < 0)
        return;
    m_socket->disconnect(this);
    m_socket->abort();
    m_socket->deleteLater();
    m_socket = nullptr;
}

void PairingConnection::respond(const QByteArray& response) {
    if (m_responded || m_finished)
        return;
    m_responded = true;
    // Written at once through our own reference: Qt would drop what it
    // still holds when the peer's end of sending arrives meanwhile.
    bool blocked = false;
    const qsizetype sent = sendDirectly(response, &blocked);
    if (!m_socket) {
        if (sent < response.size() && blocked) {
            // A peer that reads slowly gets the rest when it has room, for
            // as long as a request may take.
            m_unsent = response.sliced(sent);
            m_writable = new QSocketNotifier(qintptr(m_descriptor), QSocketNotifier::Write, this);
            connect(m_writable, &QSocketNotifier::activated, this, &PairingConnection::sendRest);
            m_timeout->start();
            return;
        }
        closeAnswered();
        return;
    }
    if (sent < response.size() && m_socket->state() == QAbstractSocket::ConnectedState) {
        m_socket->write(response.sliced(sent));
        // Closes once the bytes are written; "disconnected" then finishes us.
        m_socket->disconnectFromHost();
        return;
    }
    if (m_descriptor >= 0)
        ::shutdown(m_descriptor, SHUT_WR);
    if (m_socket->state() == QAbstractSocket::ConnectedState) {
        m_socket->disconnectFromHost();
        return;
    }
    finish();
}

void PairingConnection::sendRest() {
    bool blocked = false;
    m_unsent.remove(0, sendDirectly(m_unsent, &blocked));
    if (!m_unsent.isEmpty() && blocked)
        return;
    m_writable->setEnabled(false);
    closeAnswered();
}

void PairingConnection::closeAnswered() {
    if (m_descriptor >= 0)
        ::shutdown(m_descriptor, SHUT_WR);
    // What Qt's socket would have said on its way to closed.
    if (m_announced) {
        Console::writeLine(
            PairingTexts::connectionState(describeSocketState(QAbstractSocket::ClosingState)));
        Console::writeLine(
            PairingTexts::connectionState(describeSocketState(QAbstractSocket::UnconnectedState)));
    }
    finish();
}

void PairingConnection::cancel() {
    if (m_finished)
        return;
    // Set first: aborting makes the socket report the end of its input.
    m_responded = true;
    if (m_socket)
        m_socket->abort();
    else if (m_announced)
        Console::writeLine(
            PairingTexts::connectionState(describeSocketState(QAbstractSocket::UnconnectedState)));
    finish();
}

qsizetype PairingConnection::sendDirectly(const QByteArray& response, bool* blocked) {
    if (m_descriptor < 0)
        return 0;
    qsizetype sent = 0;
    while (sent < response.size()) {
        const ssize_t n = ::send(m_descriptor, response.constData() + sent,
                                 size_t(response.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (blocked)
                *blocked = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            break;
        }
        sent += n;
    }
    return sent;
}

void PairingConnection::closeDescriptor() {
    if (m_descriptor >= 0)
        ::close(std::exchange(m_descriptor, -1));
}

void PairingConnection::finish() {
    if (m_finished)
        return;
    m_finished = true;
    closeDescriptor();
    m_timeout->stop();
    emit finished(this);
    deleteLater();
}
