#include "platform/PortHolder.h"

#include "platform/UserName.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace {

constexpr QByteArrayView kListenState = "0A";

QByteArray readSmall(const QString& path, qint64 limit = 64 * 1024) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(limit);
}

QByteArray linkText(const QString& path) {
    char buffer[64];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return length > 0 ? QByteArray(buffer, length) : QByteArray();
}

bool isPid(const QString& name) {
    bool ok = false;
    return name.toLongLong(&ok) > 0 && ok;
}

// The pid whose descriptor is the socket; -1 when none we may read.
qint64 pidOfSocket(const QString& procRoot, quint64 inode) {
    const QByteArray target = "socket:[" + QByteArray::number(inode) + ']';
    const QStringList pids = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        if (!isPid(pid))
            continue;
        const QDir fds(procRoot + u'/' + pid + QStringLiteral("/fd"));
        for (const QString& fd :
             fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            if (linkText(fds.filePath(fd)) == target)
                return pid.toLongLong();
    }
    return -1;
}

// A process of `unit` run by `uid`, when the socket's own descriptor is
// out of reach: the system service most likely holding it.
qint64 pidInUnit(const QString& procRoot, const QString& unit, quint32 uid) {
    const QStringList pids = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        if (!isPid(pid) ||
            unitOfCgroup(readSmall(procRoot + u'/' + pid + QStringLiteral("/cgroup"))) != unit)
            continue;
        for (const QByteArray& line :
             readSmall(procRoot + u'/' + pid + QStringLiteral("/status")).split('\n'))
            if (line.startsWith("Uid:") &&
                line.mid(4).trimmed().split('\t').value(0).toUInt() == uid)
                return pid.toLongLong();
    }
    return -1;
}

} // namespace

QList<ListeningSocket> parseListeningSockets(const QByteArray& table) {
    QList<ListeningSocket> sockets;
    const QList<QByteArray> lines = table.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        // sl local rem st tx:rx tr:tm retrnsmt uid timeout inode
        if (fields.size() < 10 || fields[3] != kListenState)
            continue;
        const QByteArray& local = fields[1];
        const qsizetype colon = local.lastIndexOf(':');
        bool portOk = false, uidOk = false, inodeOk = false;
        ListeningSocket socket;
        socket.port = colon < 0 ? 0 : local.mid(colon + 1).toUShort(&portOk, 16);
        socket.uid = fields[7].toUInt(&uidOk);
        socket.inode = fields[9].toULongLong(&inodeOk);
        if (portOk && uidOk && inodeOk && socket.inode != 0)
            sockets << socket;
    }
    return sockets;
}

QString unitOfCgroup(const QByteArray& cgroup) {
    for (const QByteArray& line : cgroup.split('\n')) {
        // "0::/system.slice/et.service" (or a v1 hierarchy's line).
        const QByteArray path = line.mid(line.lastIndexOf(':') + 1);
        for (const QByteArray& part : path.split('/'))
            if (part.endsWith(".service") && path.startsWith("/system.slice/"))
                return QString::fromUtf8(part);
    }
    return {};
}

std::optional<PortHolder> findPortHolder(quint16 port, const QString& likelyUnit,
                                         const QString& procRoot) {
    std::optional<ListeningSocket> found;
    for (const char* table : {"/net/tcp", "/net/tcp6"}) {
        for (const ListeningSocket& socket :
             parseListeningSockets(readSmall(procRoot + QString::fromLatin1(table), 16 << 20)))
            if (socket.port == port && !found)
                found = socket;
    }
    if (!found)
        return std::nullopt;
    PortHolder holder;
    holder.uid = found->uid;
    holder.user = loginNameOf(found->uid).value_or(QString::number(found->uid));
    holder.pid = pidOfSocket(procRoot, found->inode);
    if (holder.pid < 0 && !likelyUnit.isEmpty())
        holder.pid = pidInUnit(procRoot, likelyUnit, found->uid);
    if (holder.pid >= 0) {
        const QString dir = procRoot + u'/' + QString::number(holder.pid);
        holder.command = QString::fromUtf8(readSmall(dir + QStringLiteral("/comm")).trimmed());
        holder.unit = unitOfCgroup(readSmall(dir + QStringLiteral("/cgroup")));
    }
    return holder;
}
