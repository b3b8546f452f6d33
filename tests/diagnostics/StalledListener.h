#pragma once

#include <QList>
#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A loopback listener whose accept queue is full: the kernel drops further
// SYNs, so a new connection attempt neither succeeds nor fails until the
// client gives up. Nothing is ever accepted.
class StalledListener {
public:
    StalledListener() {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 0) != 0)
            return;
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // A backlog of 0 still queues one connection; two more make sure the
        // queue is full whatever the kernel's rounding.
        for (int i = 0; i < 3; ++i)
            m_fillers.append(connectWithoutWaiting(address));
        ::usleep(100 * 1000);
    }
    ~StalledListener() {
        for (int fd : m_fillers)
            ::close(fd);
        ::close(m_listener);
    }
    StalledListener(const StalledListener&) = delete;
    StalledListener& operator=(const StalledListener&) = delete;

    bool isValid() const { return m_port != 0; }
    quint16 port() const { return m_port; }

private:
    static int connectWithoutWaiting(const sockaddr_in& address) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        return fd;
    }

    int m_listener = -1;
    quint16 m_port = 0;
    QList<int> m_fillers;
};
