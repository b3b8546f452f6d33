#include "platform/TcpConnectAttempt.h"

#include "platform/SocketAddress.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <utility>

TcpConnectAttempt::TcpConnectAttempt(QObject* parent)
    : QObject(parent) {}

TcpConnectAttempt::~TcpConnectAttempt() {
    closeSocket();
}

void TcpConnectAttempt::start(const QString& address, Port port) {
    if (m_isStarted)
        return;
    m_isStarted = true;
    sockaddr_storage storage;
    const socklen_t length = socketAddressFor(address, port, &storage);
    if (length == 0) {
        emit failed();
        return;
    }
    m_fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        emit failed();
        return;
    }
    int result;
    do {
        result = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&storage), length);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        finish(true);
        return;
    }
    if (errno != EINPROGRESS) {
        finish(false);
        return;
    }
    // Over loopback the handshake is over before connect() returns: one
    // look at the connection's state, which does not wait, spares the
    // event loop a pass for the answer (and a second call for the error).
    tcp_info info{};
    socklen_t infoSize = sizeof info;
    if (::getsockopt(m_fd, IPPROTO_TCP, TCP_INFO, &info, &infoSize) == 0 &&
        infoSize >= socklen_t(offsetof(tcp_info, tcpi_state) + sizeof info.tcpi_state)) {
        if (info.tcpi_state == TCP_ESTABLISHED) {
            finish(true);
            return;
        }
        // Refused or unreachable: the attempt is over, its error kept.
        if (info.tcpi_state == TCP_CLOSE) {
            finish(false);
            return;
        }
    }
    // The socket turns writable once the handshake has succeeded or failed.
    m_events = SocketEvents::forThisThread();
    m_watchKey = m_events->watch(m_fd, EPOLLOUT, this);
    if (m_watchKey == 0)
        finish(false);
}

void TcpConnectAttempt::abort() {
    closeSocket();
}

void TcpConnectAttempt::socketReady(std::uint32_t) {
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        error = errno;
    finish(error == 0);
}

void TcpConnectAttempt::finish(bool isConnected) {
    if (isConnected && m_fd >= 0) {
        // The connection was the whole question: it is reset rather than
        // closed in turn, which spares both ends the closing handshake and
        // this one a socket left waiting out its time.
        const linger abortive{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    }
    closeSocket();
    if (isConnected)
        emit connected();
    else
        emit failed();
}

void TcpConnectAttempt::closeSocket() {
    // Closing the descriptor takes it out of the epoll set.
    if (m_watchKey != 0)
        m_events->forget(std::exchange(m_watchKey, 0));
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}
