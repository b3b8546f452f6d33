#pragma once

#include <QList>
#include <QString>

#include <optional>

// Who listens on a TCP port of this machine, from /proc: the socket in
// /proc/net/tcp and tcp6, the process whose descriptor is that socket,
// its name, its owner and the systemd unit it runs in.
struct PortHolder {
    // -1 when no process could be matched to the socket (another user's
    // descriptors are not ours to read).
    qint64 pid = -1;
    QString command; // /proc/N/comm, empty when the pid is unknown
    quint32 uid = 0; // the socket's owner, always known
    QString user;    // uid's login name, or the number
    QString unit;    // "et.service", empty outside a system service

    friend bool operator==(const PortHolder&, const PortHolder&) = default;
};

// A listening socket of /proc/net/tcp{,6}.
struct ListeningSocket {
    quint16 port = 0;
    quint32 uid = 0;
    quint64 inode = 0;
    friend bool operator==(const ListeningSocket&, const ListeningSocket&) = default;
};

// The listening sockets of one /proc/net/tcp-style table; malformed
// lines are skipped.
QList<ListeningSocket> parseListeningSockets(const QByteArray& table);
// The service unit a /proc/N/cgroup text names ("et.service"), or empty.
QString unitOfCgroup(const QByteArray& cgroup);

// Who listens on `port`; nothing when no socket does. When the socket's
// descriptor is out of reach, a process of `likelyUnit` run by the
// socket's owner is taken for the holder (a system service's port is
// known; another user's process is not ours to see). `procRoot` is
// "/proc" but for tests.
std::optional<PortHolder> findPortHolder(quint16 port, const QString& likelyUnit = {},
                                         const QString& procRoot = QStringLiteral("/proc"));
