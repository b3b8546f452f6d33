#include "app/desktop/ServerExitGuard.h"

#include "platform/Processes.h"
#include "server/OrphanCleanup.h"

#include <QFile>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
// Up to a second, as the quit path waits, then SIGKILL.
constexpr int kGraceMs = 1000;

// Set once, before the handler can run; read only by it.
std::string g_pidFile;

// Only a server started with our pid file: never a process that took over
// the id meanwhile.
bool isOurServer(qint32 pid, const QString& pidFile) {
    const std::optional<QList<QByteArray>> arguments = Processes::commandLine(pid);
    return arguments && namesPidFile(*arguments, pidFile);
}

// Runs on whichever thread called exit(): nothing here touches the event
// loop or objects the program may be tearing down.
void endServer() {
    const QString pidFile = QFile::decodeName(QByteArray::fromStdString(g_pidFile));
    const PidFileContent content = readPidFile(pidFile);
    if (content.pid && isOurServer(*content.pid, pidFile))
        Processes::terminate(*content.pid, {kGraceMs, 0, {}, {}});
    ::unlink(g_pidFile.c_str());
}
} // namespace

void endServerAtExit(const QString& pidFile) {
    if (!g_pidFile.empty())
        return;
    g_pidFile = QFile::encodeName(pidFile).toStdString();
    std::atexit(endServer);
}
