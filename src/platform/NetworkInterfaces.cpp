#include "platform/NetworkInterfaces.h"

#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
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

// The datagram socket the interface ioctl needs, opened once and kept: the
// status report walks the list twice per request. Used from the main
// thread only; a failed open is tried again on the next walk.
int interfaceQuerySocket() {
    static int fd = -1;
    if (fd < 0)
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return fd;
}

} // namespace

QList<InterfaceAddress> listIPv4Interfaces() {
    // SIOCGIFCONF lists exactly the IPv4 entries getifaddrs() would (same
    // labels, same order) in one ioctl instead of two netlink dumps: the
    // status report walks the list twice per request.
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

QString machineHostName() {
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0)
        return {};
    return QString::fromLocal8Bit(name.data());
}
