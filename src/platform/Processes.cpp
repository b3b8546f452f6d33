#include "platform/Processes.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int kPollIntervalMs = 100;
// Far more than an etserver command line; a longer one is read in part.
constexpr qsizetype kCommandLineMaxBytes = 64 * 1024;

// A /proc entry's name as a process id; nothing for "self", "sys" and such.
std::optional<qint32> processIdFromName(const char* name) {
    qint64 value = 0;
    if (*name == '\0')
        return std::nullopt;
    for (const char* c = name; *c; ++c) {
        if (*c < '0' || *c > '9')
            return std::nullopt;
        value = value * 10 + (*c - '0');
        if (value > std::numeric_limits<qint32>::max())
            return std::nullopt;
    }
    return value > 0 ? std::optional<qint32>(qint32(value)) : std::nullopt;
}

// Up to `limit` bytes of a /proc file; nothing when it cannot be opened.
// `shortFile` stops at the first read: a file as short as "comm" comes whole
// in one, which spares a read per process on a walk of every process.
std::optional<QByteArray> readProcFile(qint32 pid, const char* file, qsizetype limit,
                                       bool shortFile = false) {
    const QByteArray path = "/proc/" + QByteArray::number(pid) + '/' + file;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray bytes(limit, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < limit) {
        const ssize_t got = ::read(fd, bytes.data() + filled, size_t(limit - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        filled += got;
        if (shortFile)
            break;
    }
    ::close(fd);
    bytes.truncate(filled);
    return bytes;
}

bool ownedByUs(qint32 pid) {
    struct stat info = {};
    const QByteArray folder = "/proc/" + QByteArray::number(pid);
    return ::stat(folder.constData(), &info) == 0 && info.st_uid == ::getuid();
}

bool named(qint32 pid, const QByteArray& name) {
    const std::optional<QByteArray> comm = readProcFile(pid, "comm", 64, true);
    return comm && comm->trimmed() == name;
}

// The kernel's own threads (and processes gone by now) have no executable.
bool hasExecutable(qint32 pid) {
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    char target[1];
    return ::readlink(link.constData(), target, sizeof target) >= 0 || errno != ENOENT;
}

// Owned by this user (the folder /proc/PID carries the process's owner)
// and running an executable of that name. What rules out most processes
// cheaply goes first: for a user, the owner (the kernel's threads and the
// system's services are root's); for root, who owns nearly all of them,
// the name, as reading "comm" costs less than resolving "exe", which is
// then asked only of the few that carry the name.
bool ownedAndNamed(qint32 pid, const QByteArray& name) {
    if (::getuid() == 0)
        return named(pid, name) && hasExecutable(pid) && ownedByUs(pid);
    return ownedByUs(pid) && named(pid, name);
}

bool isZombie(qint32 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readLine(512);
    // "pid (comm) S ...": the state follows the last ')' since comm may hold one.
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() && line[close + 2] == 'Z';
}
// Checks now and then every 100 ms until the process is gone or time is up.
bool pollForExit(qint32 pid, int timeoutMs) {
    for (int waited = 0;; waited += kPollIntervalMs) {
        if (!Processes::exists(pid))
            return true;
        if (waited >= timeoutMs)
            return false;
        Processes::pauseMs(std::min(kPollIntervalMs, timeoutMs - waited));
    }
}
} // namespace

bool Processes::exists(qint32 pid) {
    return pid > 0 && ::kill(pid, 0) == 0 && !isZombie(pid);
}

bool Processes::isOwnProcessNamed(qint32 pid, const QByteArray& name) {
    return exists(pid) && ownedAndNamed(pid, name);
}

QList<qint32> Processes::ownProcessesNamed(const QByteArray& name) {
    QList<qint32> pids;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return pids;
    const qint32 self = qint32(::getpid());
    while (const dirent* entry = ::readdir(proc)) {
        const std::optional<qint32> pid = processIdFromName(entry->d_name);
        if (pid && *pid != self && ownedAndNamed(*pid, name) && exists(*pid))
            pids.append(*pid);
    }
    ::closedir(proc);
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::optional<QList<QByteArray>> Processes::commandLine(qint32 pid) {
    const std::optional<QByteArray> bytes = readProcFile(pid, "cmdline", kCommandLineMaxBytes);
    if (!bytes)
        return std::nullopt;
    // Each argument ends in a NUL; split() leaves one empty piece after the last.
    QList<QByteArray> arguments = bytes->split('\0');
    if (!arguments.isEmpty() && arguments.last().isEmpty())
        arguments.removeLast();
    return arguments;
}

void Processes::sendSignal(qint32 pid, int signal) {
    if (pid > 0)
        ::kill(pid, signal);
}

void Processes::pauseMs(int milliseconds) {
    timespec delay{milliseconds / 1000, long(milliseconds % 1000) * 1000000L};
    while (::nanosleep(&delay, &delay) != 0) {
    }
}

bool Processes::terminate(qint32 pid, const Termination& how) {
    const auto wait = [&](int timeoutMs) {
        return how.waitForExit ? how.waitForExit(timeoutMs) : pollForExit(pid, timeoutMs);
    };
    sendSignal(pid, SIGTERM);
    if (wait(how.graceMs))
        return false;
    if (how.beforeKill)
        how.beforeKill();
    sendSignal(pid, SIGKILL);
    if (how.afterKillMs > 0)
        wait(how.afterKillMs);
    return true;
}
