#include "pairing/PairingConnection.h"

#include "pairing/PairingProtocol.h"
#include "pairing/PairingTexts.h"
#include "platform/Console.h"
#include "platform/Utf8.h"

#include <QHostAddress>
#include <QTimer>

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
    // Qt's own buffer never holds more than one request's worth.
    m_socket->setReadBufferSize(RequestAssembler::kMaxRequestBytes);
    connect(m_socket, &QTcpSocket::stateChanged, this, [](QAbstractSocket::SocketState state) {
        Console::writeLine(PairingTexts::connectionState(describeSocketState(state)));
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &PairingConnection::readAvailable);
    connect(m_socket, &QTcpSocket::readChannelFinished, this, &PairingConnection::peerClosed);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &PairingConnection::socketError);
    connect(m_socket, &QTcpSocket::disconnected, this, &PairingConnection::finish);

    m_timeout->setSingleShot(true);
    connect(m_timeout, &QTimer::timeout, this, [this] {
        Console::writeLine(PairingTexts::requestTimedOut());
        cancel();
    });
    m_timeout->start(requestTimeoutMs);
    // Bytes may have arrived before we were connected to readyRead.
    QTimer::singleShot(0, this, &PairingConnection::readAvailable);
}

QString PairingConnection::peerDescription() const {
    QHostAddress address = m_socket->peerAddress();
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        address = QHostAddress(v4);
    const QString port = QString::number(m_socket->peerPort());
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        return u'[' + address.toString() + QStringLiteral("]:") + port;
    return address.toString() + u':' + port;
}

void PairingConnection::readAvailable() {
    if (m_delivered || m_finished)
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
    if (!m_delivered && !m_finished)
        deliver();
}

void PairingConnection::socketError(QAbstractSocket::SocketError error) {
    if (error == QAbstractSocket::RemoteHostClosedError) {
        peerClosed();
        return;
    }
    if (m_delivered || m_finished)
        return;
    Console::writeLine(PairingTexts::receiveError(m_socket->errorString()));
    cancel();
}

void PairingConnection::deliver() {
    m_delivered = true;
    m_timeout->stop();
    const std::optional<QString> text = decodeUtf8Strict(m_request.bytes());
    if (!text || text->isEmpty()) {
        Console::writeLine(PairingTexts::noData());
        cancel();
        return;
    }
    Console::writeLine(PairingTexts::receivedRequest(redactedRequestStart(*text)));
    if (onRequest)
        onRequest(this, *text);
    else
        cancel();
}

void PairingConnection::respond(const QByteArray& response) {
    if (m_responded || m_finished)
        return;
    m_responded = true;
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        finish();
        return;
    }
    m_socket->write(response);
    // Closes once the bytes are written; "disconnected" then finishes us.
    m_socket->disconnectFromHost();
}

void PairingConnection::cancel() {
    if (m_finished)
        return;
    m_responded = true;
    m_socket->abort();
    finish();
}

void PairingConnection::finish() {
    if (m_finished)
        return;
    m_finished = true;
    m_timeout->stop();
    emit finished(this);
    deleteLater();
}
