#include "platform/NetworkInterfaces.h"

#include <QFile>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/route.h>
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

// The kernel's word that an address, a link or a route changed: a route
// netlink socket in those groups, opened once and kept (main thread
// only). -1 when it could not be had: every walk then asks the kernel.
int changeNoticeSocket() {
    static int fd = [] {
        const int socket =
            ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (socket < 0)
            return -1;
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_LINK | RTMGRP_IPV4_ROUTE;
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

NetworkSnapshot walkNetwork() {
    QFile routes(QStringLiteral("/proc/net/route"));
    return {walkIPv4Interfaces(), routes.open(QIODevice::ReadOnly)
                                      ? parseDefaultRoutes(routes.readAll())
                                      : QList<DefaultRoute>()};
}

} // namespace

NetworkSnapshot currentNetwork() {
    // The walk as of this call: the kernel queues its notice of a change
    // before the change is done, so a picture kept since the last notice is
    // the one a walk would give, for one read that finds nothing instead
    // of a walk of every interface.
    static std::optional<NetworkSnapshot> kept;
    const int notices = changeNoticeSocket();
    if (notices < 0)
        return walkNetwork();
    if (interfacesChanged(notices) || !kept)
        kept = walkNetwork();
    return *kept;
}

QList<InterfaceAddress> listIPv4Interfaces() {
    return currentNetwork().addresses;
}

QList<DefaultRoute> parseDefaultRoutes(const QByteArray& procNetRoute) {
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ...: addresses
    // and flags in hex, the metric in decimal; a header line first.
    QList<DefaultRoute> routes;
    const QList<QByteArray> lines = procNetRoute.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() < 8)
            continue;
        bool destinationOk = false, flagsOk = false, metricOk = false, maskOk = false;
        const uint destination = fields[1].toUInt(&destinationOk, 16);
        const uint flags = fields[3].toUInt(&flagsOk, 16);
        const uint metric = fields[6].toUInt(&metricOk, 10);
        const uint mask = fields[7].toUInt(&maskOk, 16);
        if (!destinationOk || !flagsOk || !metricOk || !maskOk)
            continue;
        if (destination != 0 || mask != 0 || !(flags & RTF_UP) || (flags & RTF_REJECT))
            continue;
        routes.append({QString::fromLocal8Bit(fields[0]), metric});
    }
    return routes;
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
        InterfaceAddress entry{QString::fromLocal8Bit(request.ifr_name, qsizetype(nameLength)),
                               QString::fromLatin1(host.data())};
        // The link's flags, asked of the device itself (a label's ":..."
        // cut off); unknown flags leave the entry as a plain up link.
        ifreq flagsRequest{};
        std::memcpy(flagsRequest.ifr_name, request.ifr_name, IFNAMSIZ);
        if (char* colon = static_cast<char*>(std::memchr(flagsRequest.ifr_name, ':', IFNAMSIZ)))
            *colon = '\0';
        if (::ioctl(fd, SIOCGIFFLAGS, &flagsRequest) == 0) {
            const int flags = flagsRequest.ifr_flags;
            entry.isUp = (flags & IFF_UP) && (flags & IFF_RUNNING);
            entry.isLoopback = flags & IFF_LOOPBACK;
            entry.isPointToPoint = flags & IFF_POINTOPOINT;
        }
        entries.append(entry);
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
