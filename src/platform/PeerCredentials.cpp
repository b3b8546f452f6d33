#include "platform/PeerCredentials.h"

#include <sys/socket.h>
#include <unistd.h>

std::optional<quint32> PeerCredentials::peerUserId(qintptr socketDescriptor) {
    if (socketDescriptor < 0)
        return std::nullopt;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials,
                     &length) != 0 ||
        length != sizeof credentials)
        return std::nullopt;
    return quint32(credentials.uid);
}

quint32 PeerCredentials::currentUserId() {
    // The real uid of a program that never changes it: read once, not for
    // every status answer.
    static const quint32 uid = quint32(::getuid());
    return uid;
}
