#include "app/desktop/ServerExitGuard.h"

#include "server/OrphanCleanup.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {
// Set once, before the handler can run; read only by it.
std::string g_pidFile;

// Plain system calls: the handler may run on whichever thread called exit().
qint32 pidInFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[32] = {};
    const ssize_t length = ::read(fd, text, sizeof(text) - 1);
    ::close(fd);
    if (length <= 0)
        return 0;
    const long pid = std::strtol(text, nullptr, 10);
    return pid > 1 && pid < 1L << 22 ? qint32(pid) : 0;
}

// Only a server started with our pid file: never a process that took over
// the id meanwhile.
bool isOurServer(qint32 pid) {
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly))
        return false;
    QList<QByteArray> arguments = cmdline.readAll().split('\0');
    if (!arguments.isEmpty() && arguments.constLast().isEmpty())
        arguments.removeLast();
    return namesPidFile(arguments, QString::fromStdString(g_pidFile));
}

bool gone(qint32 pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

void endServer() {
    const qint32 pid = pidInFile(g_pidFile);
    if (pid == 0)
        return;
    if (isOurServer(pid)) {
        ::kill(pid, SIGTERM);
        // Up to a second, as the quit path waits, then SIGKILL.
        const timespec pause{0, 20'000'000};
        for (int i = 0; i < 50 && !gone(pid); ++i)
            ::nanosleep(&pause, nullptr);
        if (!gone(pid))
            ::kill(pid, SIGKILL);
    }
    ::unlink(g_pidFile.c_str());
}
} // namespace

void endServerAtExit(const QString& pidFile) {
    if (!g_pidFile.empty())
        return;
    g_pidFile = QFile::encodeName(pidFile).toStdString();
    std::atexit(endServer);
}
