#pragma once

#include "platform/SocketPath.h"

#include <QString>

#include <optional>

// The two things besides a listening etserver that a phone's session
// needs: etterminal on the SSH login's PATH, and the server's socket file
// (`etterminal` hands the session to whoever listens there).

// The PATH sshd gives a command run over SSH.
inline constexpr char kLoginPath[] = "/usr/local/bin:/usr/bin:/bin";

// What the socket file tells of a session's chances.
enum class FifoState {
    ours,          // a socket of this user's, bound and held by our server
    missing,       // no file there
    unreadable,    // it cannot be looked at
    notSocket,     // a file, a folder or a link, not a socket
    otherUser,     // another user's socket or file
    otherServer,   // this user's socket, served by some other process
    nobodyListens, // this user's socket, and no server listens on it
};

// The state of the socket file from what inspectSocketPath() found, for a
// server whose process holds the listening socket or not.
FifoState fifoStateFor(const SocketPathFacts& facts, quint32 ourUid, bool heldByOurServer);

// The server check's message for `state` at `path` (empty for ours);
// `owner` names the file's owner.
QString fifoProblem(FifoState state, const QString& path, const QString& owner);

// The message for a login that finds no etterminal on `loginPath`;
// `bundled` is the etterminal beside our etserver, when there is one.
QString etterminalProblem(const QString& loginPath, const std::optional<QString>& bundled);
