#pragma once

#include <QtGlobal>

#include <optional>

// Who is at the other end of a connected Unix-domain socket, as the kernel
// recorded it when the peer connected (SO_PEERCRED). It cannot be forged by
// the peer, unlike anything it sends.
namespace PeerCredentials {

// The peer's user id, or nothing when the descriptor is not such a socket.
std::optional<quint32> peerUserId(qintptr socketDescriptor);

// The real user id of this process.
quint32 currentUserId();

} // namespace PeerCredentials
