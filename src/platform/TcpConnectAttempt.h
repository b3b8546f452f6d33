#pragma once

#include "platform/Port.h"
#include "platform/SocketEvents.h"

#include <QObject>
#include <QString>

#include <memory>

// One non-blocking TCP connect and nothing more: whether something accepts
// connections at an address. A bare socket in the thread's epoll set costs
// a few system calls where a full QTcpSocket costs a dozen (and a notifier
// of its own wakes the event loop twice to change what it polls), which
// matters for a question asked on every status request.
// Emits exactly one of connected() or failed(), possibly inside start();
// the socket is closed as soon as the answer is known.
class TcpConnectAttempt : public QObject, private SocketEvents::Handler {
    Q_OBJECT
public:
    explicit TcpConnectAttempt(QObject* parent = nullptr);
    ~TcpConnectAttempt() override;

    // `address` must be a literal IPv4 or IPv6 address; anything else
    // fails, with no name looked up. Only the first call does anything.
    void start(const QString& address, Port port);
    // Gives up without an answer; nothing is emitted afterwards.
    void abort();

signals:
    void connected();
    void failed();

private:
    void socketReady(std::uint32_t events) override;
    void finish(bool isConnected);
    void closeSocket();

    int m_fd = -1;
    bool m_isStarted = false;
    std::shared_ptr<SocketEvents> m_events;
    std::uint64_t m_watchKey = 0;
};
