#pragma once

#include "pairing/RequestAssembler.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpSocket>

#include <functional>

class QSocketNotifier;
class QTimer;

// One accepted connection: gathers its single request, hands it on once,
// writes one response and closes. Deletes itself (later) once closed, so
// it is never destroyed while one of its socket's signals is on the stack.
// Silent on the console until its request (or its end) has come: one
// closed for room or for idling is only counted by the listener.
class PairingConnection : public QObject {
    Q_OBJECT
public:
    // Takes ownership of `socket`. The request must arrive within
    // `requestTimeoutMs`, or the connection is closed without an answer.
    PairingConnection(QTcpSocket* socket, int requestTimeoutMs, QObject* parent = nullptr);
    ~PairingConnection() override;

    // Called once with the decoded request text.
    std::function<void(PairingConnection* connection, const QString& text)> onRequest;

    // The peer's address as the console shows it.
    QString peerDescription() const;
    // The peer's address alone, an IPv4 one in its own form even when it
    // came over the dual-stack socket.
    QString sourceAddress() const;
    // True once the request has been handed on (the answer may be pending).
    bool hasDeliveredRequest() const { return m_delivered; }
    // Bytes have arrived that we have not read yet: the request may be
    // whole already.
    bool hasUnreadBytes() const;

    // Writes `response` and closes once it has been sent. Later calls do nothing.
    void respond(const QByteArray& response);
    // Closes at once, without an answer.
    void cancel();

signals:
    // No whole request within the time limit; the connection closes next.
    void timedOut(PairingConnection* connection);
    // Emitted once, when the connection is over for whatever reason.
    void finished(PairingConnection* connection);

private:
    // Writes the connection's opening console lines, once.
    void announce();
    void readAvailable();
    void peerClosed();
    void socketError(QAbstractSocket::SocketError error);
    void deliver();
    void socketClosed();
    // Lets Qt's socket go once the request is in hand.
    void releaseSocket();
    // Writes what the kernel takes now through our own reference;
    // *blocked tells whether the rest waits for room.
    qsizetype sendDirectly(const QByteArray& response, bool* blocked = nullptr);
    void sendRest();
    // Ends the answer: our side is shut, then the connection closes.
    void closeAnswered();
    void closeDescriptor();
    void finish();

    QTcpSocket* m_socket; // gone once the request is in hand
    QTimer* m_timeout;
    QSocketNotifier* m_writable = nullptr;
    QByteArray m_unsent;
    RequestAssembler m_request;
    QHostAddress m_peerAddress;
    quint16 m_peerPort = 0;
    bool m_announced = false;
    bool m_delivered = false;
    bool m_responded = false;
    bool m_finished = false;
    int m_descriptor = -1; // our own reference to the connection
};

// The console's word for a socket state.
QString describeSocketState(QAbstractSocket::SocketState state);
