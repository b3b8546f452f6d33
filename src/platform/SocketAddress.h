#pragma once

#include "platform/Port.h"

#include <QString>

#include <optional>
#include <sys/socket.h>
#include <sys/un.h>

// Literal socket addresses, read and written without a name service.

// Fills `storage` from a literal IPv4 or IPv6 address (with its %scope, if
// any) and `port`; the length, or 0 when `literal` is no such address.
socklen_t socketAddressFor(const QString& literal, Port port, sockaddr_storage* storage);

// The address of the socket file at `path`; nothing when the path is empty
// or too long for one.
std::optional<sockaddr_un> unixSocketAddress(const QString& path);

// The address of `address` as text: an IPv4 address mapped into IPv6 in
// its dotted form, IPv6 with its %interface where it has a scope.
QString addressText(const sockaddr_storage& address);
