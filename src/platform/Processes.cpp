#include "platform/Processes.h"

#include <QFile>

#include <QFileInfo>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <unistd.h>

namespace {
constexpr int kPollIntervalMs = 100;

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

bool Processes::isOwnEtserver(qint32 pid) {
    if (!exists(pid))
        return false;
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "etserver")
        return false;
    return QFileInfo(QStringLiteral("/proc/%1").arg(pid)).ownerId() == ::getuid();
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
