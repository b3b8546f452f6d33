#include "platform/NetworkInterfaces.h"

#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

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

QList<InterfaceAddress> listIPv4Interfaces() {
    QList<InterfaceAddress> entries;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return entries;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        std::array<char, NI_MAXHOST> host{};
        // A failed conversion leaves the buffer zeroed: an empty address.
        ::getnameinfo(entry->ifa_addr, sizeof(sockaddr_in), host.data(), host.size(), nullptr, 0,
                      NI_NUMERICHOST);
        entries.append({QString::fromLocal8Bit(entry->ifa_name), QString::fromLatin1(host.data())});
    }
    ::freeifaddrs(list);
    return entries;
}

QString machineHostName() {
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0)
        return {};
    return QString::fromLocal8Bit(name.data());
}
