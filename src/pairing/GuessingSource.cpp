#include "pairing/GuessingSource.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace {
constexpr int kIpv6NetworkBytes = 8;
} // namespace

QString guessingSource(const QString& address) {
    const qsizetype scopeAt = address.indexOf(u'%');
    const QByteArray bare = (scopeAt < 0 ? address : address.left(scopeAt)).toLatin1();
    in6_addr ipv6{};
    if (::inet_pton(AF_INET6, bare.constData(), &ipv6) != 1)
        return address;
    char text[INET6_ADDRSTRLEN] = {};
    if (IN6_IS_ADDR_V4MAPPED(&ipv6)) {
        ::inet_ntop(AF_INET, &ipv6.s6_addr[12], text, sizeof text);
        return QString::fromLatin1(text);
    }
    std::memset(&ipv6.s6_addr[kIpv6NetworkBytes], 0, sizeof ipv6.s6_addr - kIpv6NetworkBytes);
    ::inet_ntop(AF_INET6, &ipv6, text, sizeof text);
    QString network = QString::fromLatin1(text) + QStringLiteral("/64");
    if (scopeAt >= 0)
        network += address.mid(scopeAt);
    return network;
}
