#include "platform/SocketAddress.h"

#include <QFile>

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstring>

namespace {
// An IPv6 address with a %scope: the resolver reads it, still without a
// name service.
socklen_t scopedAddressFor(const QByteArray& host, Port port, sockaddr_storage* storage) {
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray service = QByteArray::number(port);
    if (::getaddrinfo(host.constData(), service.constData(), &hints, &found) != 0)
        return 0;
    socklen_t length = 0;
    if (found && found->ai_addrlen <= sizeof *storage && found->ai_family == AF_INET6) {
        std::memcpy(storage, found->ai_addr, found->ai_addrlen);
        length = found->ai_addrlen;
    }
    ::freeaddrinfo(found);
    return length;
}
} // namespace

socklen_t socketAddressFor(const QString& literal, Port port, sockaddr_storage* storage) {
    std::memset(storage, 0, sizeof *storage);
    const QByteArray host = literal.toLatin1();
    if (literal.contains(u'%'))
        return scopedAddressFor(host, port, storage);
    // Without the resolver's machinery: a status request asks this once.
    auto* ipv4 = reinterpret_cast<sockaddr_in*>(storage);
    if (::inet_pton(AF_INET, host.constData(), &ipv4->sin_addr) == 1) {
        ipv4->sin_family = AF_INET;
        ipv4->sin_port = htons(port);
        return sizeof(sockaddr_in);
    }
    auto* ipv6 = reinterpret_cast<sockaddr_in6*>(storage);
    if (::inet_pton(AF_INET6, host.constData(), &ipv6->sin6_addr) == 1) {
        ipv6->sin6_family = AF_INET6;
        ipv6->sin6_port = htons(port);
        return sizeof(sockaddr_in6);
    }
    return 0;
}

std::optional<sockaddr_un> unixSocketAddress(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (native.isEmpty() || native.size() >= qsizetype(sizeof address.sun_path))
        return std::nullopt;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    return address;
}

QString addressText(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& ipv4 = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &ipv4.sin_addr, text, sizeof text);
        return QString::fromLatin1(text);
    }
    if (address.ss_family != AF_INET6)
        return {};
    const auto& ipv6 = reinterpret_cast<const sockaddr_in6&>(address);
    if (IN6_IS_ADDR_V4MAPPED(&ipv6.sin6_addr)) {
        ::inet_ntop(AF_INET, &ipv6.sin6_addr.s6_addr[12], text, sizeof text);
        return QString::fromLatin1(text);
    }
    ::inet_ntop(AF_INET6, &ipv6.sin6_addr, text, sizeof text);
    QString result = QString::fromLatin1(text);
    if (ipv6.sin6_scope_id != 0) {
        char name[IF_NAMESIZE] = {};
        result += u'%' + (::if_indextoname(ipv6.sin6_scope_id, name)
                              ? QString::fromLocal8Bit(name)
                              : QString::number(ipv6.sin6_scope_id));
    }
    return result;
}
