#include "platform/TcpConnectAttempt.h"

#include <QHostAddress>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// Fills `storage` from a literal address; the length, or 0 when unusable.
socklen_t socketAddressFor(const QHostAddress& address, Port port, sockaddr_storage* storage) {
    std::memset(storage, 0, sizeof *storage);
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* ipv4 = reinterpret_cast<sockaddr_in*>(storage);
        ipv4->sin_family = AF_INET;
        ipv4->sin_port = htons(port);
        ipv4->sin_addr.s_addr = htonl(address.toIPv4Address());
        return sizeof(sockaddr_in);
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* ipv6 = reinterpret_cast<sockaddr_in6*>(storage);
        ipv6->sin6_family = AF_INET6;
        ipv6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&ipv6->sin6_addr, bytes.c, sizeof bytes.c);
        ipv6->sin6_scope_id = address.scopeId().toUInt();
        return sizeof(sockaddr_in6);
    }
    return 0;
}

} // namespace

TcpConnectAttempt::TcpConnectAttempt(QObject* parent)
    : QObject(parent) {}

TcpConnectAttempt::~TcpConnectAttempt() {
    closeSocket();
}

void TcpConnectAttempt::start(const QHostAddress& address, Port port) {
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
