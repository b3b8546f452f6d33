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
#include <cstring>
#include <dirent.h>
#include <unistd.h>

namespace {

// The kernel reports a file's device as it keeps it internally (major in
// the high 12 bits), not as stat() encodes it.
quint64 kernelDeviceNumber(dev_t device) {
    return (quint64(major(device)) << 20) | quint64(minor(device));
}

// The listening Unix socket bound to the file (inode, device), or nothing.
std::optional<quint64> listenerBoundTo(ino_t inode, dev_t device) {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return std::nullopt;
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = AF_UNIX;
    message.request.udiag_states = 1U << 10; // TCP_LISTEN
    message.request.udiag_show = UDIAG_SHOW_VFS;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    std::optional<quint64> found;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) < 0) {
        ::close(fd);
        return std::nullopt;
    }
    const quint64 wantedDevice = kernelDeviceNumber(device);
    char buffer[16384];
    bool done = false;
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
            if (header.nlmsg_type == NLMSG_DONE || header.nlmsg_type == NLMSG_ERROR) {
                done = true;
                break;
            }
            const qsizetype body = offset + qsizetype(NLMSG_HDRLEN);
            const qsizetype end = offset + qsizetype(header.nlmsg_len);
            if (body + qsizetype(sizeof(unix_diag_msg)) <= end) {
                unix_diag_msg entry{};
                std::memcpy(&entry, buffer + body, sizeof entry);
                // The attributes follow the fixed part, each aligned to 4 bytes.
                qsizetype at = body + qsizetype(NLMSG_ALIGN(sizeof entry));
                while (at + qsizetype(sizeof(nlattr)) <= end) {
                    nlattr attribute{};
                    std::memcpy(&attribute, buffer + at, sizeof attribute);
                    if (attribute.nla_len < sizeof attribute || at + attribute.nla_len > end)
                        break;
                    if (attribute.nla_type == UNIX_DIAG_VFS &&
                        attribute.nla_len >= NLA_HDRLEN + sizeof(unix_diag_vfs)) {
                        unix_diag_vfs vfs{};
                        std::memcpy(&vfs, buffer + at + NLA_HDRLEN, sizeof vfs);
                        if (vfs.udiag_vfs_ino == inode && vfs.udiag_vfs_dev == wantedDevice)
                            found = entry.udiag_ino;
                    }
                    at += qsizetype(NLA_ALIGN(attribute.nla_len));
                }
            }
            offset += qsizetype(NLMSG_ALIGN(header.nlmsg_len));
        }
    }
    ::close(fd);
    return found;
}

} // namespace

SocketPathFacts inspectSocketPath(const QString& path) {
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
    facts.listener = listenerBoundTo(info.st_ino, info.st_dev);
    return facts;
}

bool processHoldsSocket(qint32 pid, quint64 socketInode) {
    const QByteArray folder = "/proc/" + QByteArray::number(pid) + "/fd";
    DIR* descriptors = ::opendir(folder.constData());
    if (!descriptors)
        return false;
    const QByteArray wanted = "socket:[" + QByteArray::number(socketInode) + ']';
    bool holds = false;
    char target[64];
    while (const dirent* entry = ::readdir(descriptors)) {
        if (entry->d_name[0] == '.')
            continue;
        const ssize_t length =
            ::readlinkat(::dirfd(descriptors), entry->d_name, target, sizeof target);
        if (length == wanted.size() &&
            std::memcmp(target, wanted.constData(), size_t(length)) == 0) {
            holds = true;
            break;
        }
    }
    ::closedir(descriptors);
    return holds;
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
