#pragma once

#include "platform/Port.h"

#include <QObject>

class QHostAddress;
class QSocketNotifier;

// One non-blocking TCP connect and nothing more: whether something accepts
// connections at an address. A bare socket watched by a notifier costs a
// few system calls where a full QTcpSocket costs a dozen, which matters
// for a question asked on every status request.
// Emits exactly one of connected() or failed(), possibly inside start();
// the socket is closed as soon as the answer is known.
class TcpConnectAttempt : public QObject {
    Q_OBJECT
public:
    explicit TcpConnectAttempt(QObject* parent = nullptr);
    ~TcpConnectAttempt() override;

    // `address` must be a literal IPv4 or IPv6 address; a null one fails.
    // Only the first call does anything.
    void start(const QHostAddress& address, Port port);
    // Gives up without an answer; nothing is emitted afterwards.
    void abort();

signals:
    void connected();
    void failed();

private:
    void onWritable();
    void finish(bool isConnected);
    void closeSocket();

    int m_fd = -1;
    bool m_isStarted = false;
    QSocketNotifier* m_notifier = nullptr;
};
