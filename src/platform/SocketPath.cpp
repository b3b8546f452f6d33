#include "platform/SocketPath.h"

#include <QDir>
#include <QFile>

#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <limits>
#include <unistd.h>
#include <utility>

namespace {

// The kernel reports a file's device as it keeps it internally (major in
// the high 12 bits), not as stat() encodes it.
quint64 kernelDeviceNumber(dev_t device) {
    return (quint64(major(device)) << 20) | quint64(minor(device));
}

// One answer of the kernel's socket table: a socket, its state and the file
// it is bound to.
struct TableEntry {
    quint64 socketInode = 0;
    quint8 state = 0;
    std::optional<std::pair<quint64, quint64>> file; // inode, kernel device
};

constexpr quint8 kListening = 10; // TCP_LISTEN

// The netlink socket the questions go through, opened once and kept (main
// thread only): every status answer asks, and an open and a close would
// double what a question costs. -1 until opened; a failed open is tried
// again next time.
int keptQuerySocket = -1;

int socketTableQuerySocket() {
    if (keptQuerySocket < 0)
        keptQuerySocket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    return keptQuerySocket;
}

// After an answer not read to its end: what is left of it must never be
// read as the next question's, so the next question gets a fresh socket.
void dropSocketTableQuerySocket() {
    ::close(keptQuerySocket);
    keptQuerySocket = -1;
}

// Asks the kernel's socket table about Unix sockets: every listening one
// (`socketInode` 0), or the one socket with that inode whatever its state,
// and calls `each` for every entry with its bound file. False when the
// table could not be asked.
template <typename Each> bool askSocketTable(quint32 socketInode, Each each) {
    const int fd = socketTableQuerySocket();
    if (fd < 0)
        return false;
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | (socketInode == 0 ? NLM_F_DUMP : 0);
    message.request.sdiag_family = AF_UNIX;
    message.request.udiag_states = 1U << kListening;
    message.request.udiag_ino = socketInode;
    message.request.udiag_show = UDIAG_SHOW_VFS;
    // An exact question names the socket by inode alone.
    message.request.udiag_cookie[0] = message.request.udiag_cookie[1] = ~0U;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) < 0) {
        dropSocketTableQuerySocket();
        return false;
    }
    char buffer[16384];
    bool done = false;
    bool answered = false;
    while (!done) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // The kernel's macros cast in C's way; the same walk by offsets.
        qsizetype offset = 0;
        while (offset + qsizetype(sizeof(nlmsghdr)) <= got) {
            nlmsghdr header{};
            std::memcpy(&header, buffer + offset, sizeof header);
            if (header.nlmsg_len < sizeof header || offset + qsizetype(header.nlmsg_len) > got)
                break;
            if (header.nlmsg_type == NLMSG_DONE) {
                done = answered = true;
                break;
            }
            if (header.nlmsg_type == NLMSG_ERROR) {
                // For an exact question, "no such socket" is an answer.
                nlmsgerr error{};
                if (header.nlmsg_len >= NLMSG_HDRLEN + sizeof error)
                    std::memcpy(&error, buffer + offset + NLMSG_HDRLEN, sizeof error);
                answered = socketInode != 0 && error.error == -ENOENT;
                done = true;
                break;
            }
            const qsizetype body = offset + qsizetype(NLMSG_HDRLEN);
            const qsizetype end = offset + qsizetype(header.nlmsg_len);
            if (body + qsizetype(sizeof(unix_diag_msg)) <= end) {
                unix_diag_msg fixed{};
                std::memcpy(&fixed, buffer + body, sizeof fixed);
                TableEntry entry{fixed.udiag_ino, fixed.udiag_state, std::nullopt};
                // The attributes follow the fixed part, each aligned to 4 bytes.
                qsizetype at = body + qsizetype(NLMSG_ALIGN(sizeof fixed));
                while (at + qsizetype(sizeof(nlattr)) <= end) {
                    nlattr attribute{};
                    std::memcpy(&attribute, buffer + at, sizeof attribute);
                    if (attribute.nla_len < sizeof attribute || at + attribute.nla_len > end)
                        break;
                    if (attribute.nla_type == UNIX_DIAG_VFS &&
                        attribute.nla_len >= NLA_HDRLEN + sizeof(unix_diag_vfs)) {
                        unix_diag_vfs vfs{};
                        std::memcpy(&vfs, buffer + at + NLA_HDRLEN, sizeof vfs);
                        entry.file =
                            std::pair{quint64(vfs.udiag_vfs_ino), quint64(vfs.udiag_vfs_dev)};
                    }
                    at += qsizetype(NLA_ALIGN(attribute.nla_len));
                }
                each(entry);
            }
            offset += qsizetype(NLMSG_ALIGN(header.nlmsg_len));
            // The answer to an exact question is one message, with no end mark.
            if (socketInode != 0)
                done = answered = true;
        }
    }
    if (!done)
        dropSocketTableQuerySocket();
    return answered;
}

// The listening Unix socket bound to the file (inode, device), or nothing.
// `known`, a socket seen listening there before, is asked about alone: the
// whole table is read only when it no longer listens at this very file.
std::optional<quint64> listenerBoundTo(ino_t inode, dev_t device, std::optional<quint64> known) {
    const std::pair<quint64, quint64> file{quint64(inode), kernelDeviceNumber(device)};
    const auto listensHere = [&](const TableEntry& entry) {
        return entry.state == kListening && entry.file == file;
    };
    if (known && *known > 0 && *known <= std::numeric_limits<quint32>::max()) {
        bool stillThere = false;
        askSocketTable(quint32(*known), [&](const TableEntry& entry) {
            stillThere = entry.socketInode == *known && listensHere(entry);
        });
        // A file has one socket bound to it at most: this one.
        if (stillThere)
            return known;
    }
    std::optional<quint64> found;
    askSocketTable(0, [&](const TableEntry& entry) {
        if (listensHere(entry))
            found = entry.socketInode;
    });
    return found;
}

} // namespace

SocketPathFacts inspectSocketPath(const QString& path, std::optional<quint64> knownListener) {
    SocketPathFacts facts;
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        facts.kind =
            errno == ENOENT ? SocketPathFacts::Kind::missing : SocketPathFacts::Kind::unreadable;
        return facts;
    }
    facts.ownerUid = info.st_uid;
    if (!S_ISSOCK(info.st_mode)) {
        facts.kind = SocketPathFacts::Kind::other;
        return facts;
    }
    facts.kind = SocketPathFacts::Kind::socket;
    facts.listener = listenerBoundTo(info.st_ino, info.st_dev, knownListener);
    return facts;
}

std::optional<int> descriptorHoldingSocket(qint32 pid, quint64 socketInode,
                                           std::optional<int> likely) {
    const QByteArray folder = "/proc/" + QByteArray::number(pid) + "/fd";
    const QByteArray wanted = "socket:[" + QByteArray::number(socketInode) + ']';
    char target[64];
    const auto isWanted = [&](ssize_t length) {
        return length == wanted.size() &&
               std::memcmp(target, wanted.constData(), size_t(length)) == 0;
    };
    if (likely) {
        const QByteArray link = folder + '/' + QByteArray::number(*likely);
        if (isWanted(::readlink(link.constData(), target, sizeof target)))
            return likely;
    }
    DIR* descriptors = ::opendir(folder.constData());
    if (!descriptors)
        return std::nullopt;
    std::optional<int> found;
    while (const dirent* entry = ::readdir(descriptors)) {
        if (entry->d_name[0] == '.')
            continue;
        if (isWanted(::readlinkat(::dirfd(descriptors), entry->d_name, target, sizeof target))) {
            found = std::atoi(entry->d_name);
            break;
        }
    }
    ::closedir(descriptors);
    return found;
}

bool processHoldsSocket(qint32 pid, quint64 socketInode) {
    return descriptorHoldingSocket(pid, socketInode).has_value();
}

QList<qint32> ownProcessesHoldingSocket(quint64 socketInode) {
    QList<qint32> holders;
    const uid_t self = ::getuid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& name : entries) {
        bool isNumber = false;
        const qint32 pid = name.toInt(&isNumber);
        if (!isNumber || pid <= 0 || pid == ::getpid())
            continue;
        struct stat info = {};
        const QByteArray folder = "/proc/" + name.toLatin1();
        if (::stat(folder.constData(), &info) != 0 || info.st_uid != self)
            continue;
        if (processHoldsSocket(pid, socketInode))
            holders.append(pid);
    }
    std::sort(holders.begin(), holders.end());
    return holders;
}
