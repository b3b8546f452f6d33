#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// What is at the path a server binds its Unix-domain socket to, and which
// kernel socket listens there: a path is only a name, and a second server
// that unlinks and binds it again takes every later connection.
struct SocketPathFacts {
    enum class Kind { missing, socket, other, unreadable };
    Kind kind = Kind::missing;
    // The file's owner (for a socket or another file).
    quint32 ownerUid = 0;
    // The inode of the listening socket bound to this very file, from the
    // kernel's socket table (sock_diag); nothing when none listens there.
    std::optional<quint64> listener;
};

// Looks at `path` (never following a link) and asks the kernel which
// listening Unix socket, if any, is bound to that file. Reads no data and
// connects nowhere, so no server sees a thing. `knownListener`, the socket
// an earlier look found, is asked about alone first, which spares reading
// the kernel's whole table while it still listens there.
SocketPathFacts inspectSocketPath(const QString& path,
                                  std::optional<quint64> knownListener = std::nullopt);

// Whether `pid` has the socket with this inode among its open descriptors.
bool processHoldsSocket(qint32 pid, quint64 socketInode);

// The descriptor by which `pid` holds the socket, or nothing. `likely`,
// where an earlier look found it, is read first: one link, not the list.
std::optional<int> descriptorHoldingSocket(qint32 pid, quint64 socketInode,
                                           std::optional<int> likely = std::nullopt);

// This user's processes that hold the socket, in ascending id order.
QList<qint32> ownProcessesHoldingSocket(quint64 socketInode);
