#include "platform/NetworkInterfaces.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

bool InterfaceKinds::isTailscale(const InterfaceAddress& entry) {
    const bool tunnel = entry.name.startsWith(QLatin1String("tailscale")) ||
                        entry.name.startsWith(QLatin1String("utun"));
    return tunnel && entry.address.startsWith(QLatin1String("100."));
}

bool InterfaceKinds::isLan(const QString& interfaceName) {
    return interfaceName.startsWith(QLatin1String("en")) ||
           interfaceName.startsWith(QLatin1String("eth")) ||
           interfaceName.startsWith(QLatin1String("wl"));
}

namespace {

// The datagram socket the interface ioctl needs, opened once and kept.
// Used from the main thread only; a failed open is tried again on the next
// walk.
int interfaceQuerySocket() {
    static int fd = -1;
    if (fd < 0)
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return fd;
}

// The kernel's word that an address or a link changed: a route netlink
// socket in the address and link groups, opened once and kept (main thread
// only). -1 when it could not be had: every walk then asks the kernel.
int changeNoticeSocket() {
    static int fd = [] {
        const int socket =
            ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (socket < 0)
            return -1;
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_LINK;
        if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(socket);
            return -1;
        }
        return socket;
    }();
    return fd;
}

// True when a change was noticed since the last call (or notices were lost).
bool interfacesChanged(int fd) {
    bool changed = false;
    std::array<char, 8192> buffer;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n > 0) {
            changed = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Notices dropped for want of room: whatever they said, look again.
        if (n < 0 && errno == ENOBUFS) {
            changed = true;
            continue;
        }
        return changed;
    }
}

QList<InterfaceAddress> walkIPv4Interfaces();

} // namespace

QList<InterfaceAddress> listIPv4Interfaces() {
    // The walk as of this call: the kernel queues its notice of a change
    // before the change is done, so a list kept since the last notice is
    // the list a walk would give, for one read that finds nothing instead
    // of a walk of every interface.
    static std::optional<QList<InterfaceAddress>> kept;
    const int notices = changeNoticeSocket();
    if (notices < 0)
        return walkIPv4Interfaces();
    if (interfacesChanged(notices) || !kept)
        kept = walkIPv4Interfaces();
    return *kept;
}

namespace {
QList<InterfaceAddress> walkIPv4Interfaces() {
    // SIOCGIFCONF lists exactly the IPv4 entries getifaddrs() would (same
    // labels, same order) in one ioctl instead of two netlink dumps.
    QList<InterfaceAddress> entries;
    const int fd = interfaceQuerySocket();
    if (fd < 0)
        return entries;
    std::vector<ifreq> requests(32);
    ifconf conf{};
    for (;;) {
        conf.ifc_len = int(requests.size() * sizeof(ifreq));
        conf.ifc_req = requests.data();
        if (::ioctl(fd, SIOCGIFCONF, &conf) != 0)
            return entries;
        // A full buffer may have been cut short: ask again with more room.
        if (size_t(conf.ifc_len) < requests.size() * sizeof(ifreq))
            break;
        requests.resize(requests.size() * 2);
    }
    const size_t count = size_t(conf.ifc_len) / sizeof(ifreq);
    for (size_t i = 0; i < count; ++i) {
        const ifreq& request = requests[i];
        if (request.ifr_addr.sa_family != AF_INET)
            continue;
        std::array<char, NI_MAXHOST> host{};
        // A failed conversion leaves the buffer zeroed: an empty address.
        ::getnameinfo(&request.ifr_addr, sizeof(sockaddr_in), host.data(), host.size(), nullptr, 0,
                      NI_NUMERICHOST);
        const size_t nameLength = ::strnlen(request.ifr_name, IFNAMSIZ);
        entries.append({QString::fromLocal8Bit(request.ifr_name, qsizetype(nameLength)),
                        QString::fromLatin1(host.data())});
    }
    return entries;
}

} // namespace

QString machineHostName() {
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0)
        return {};
    return QString::fromLocal8Bit(name.data());
}
