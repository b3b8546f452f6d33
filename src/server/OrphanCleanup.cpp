#include "server/OrphanCleanup.h"

#include "platform/Console.h"
#include "platform/Processes.h"
#include "platform/Utf8.h"
#include "server/ProcessId.h"
#include "server/ServerTexts.h"

#include <QFile>
#include <QProcess>

namespace {
constexpr int kOrphanGraceMs = 1000;
constexpr int kAfterKillMs = 100;
constexpr int kProcessListTimeoutMs = 5000;
constexpr qint64 kPidFileMaxBytes = 64;
} // namespace

void killProcess(qint32 pid) {
    if (!Processes::exists(pid))
        return;
    Console::writeLine(ServerTexts::consoleKilling(pid));
    Processes::terminate(pid, {kOrphanGraceMs,
                               kAfterKillMs,
                               [pid] { Console::writeLine(ServerTexts::consoleForceKilling(pid)); },
                               {}});
}

QList<qint32> findEtserverProcesses(const QString& program, const QStringList& arguments) {
    QProcess lister;
    lister.setStandardErrorFile(QProcess::nullDevice());
    lister.start(program, arguments, QIODevice::ReadOnly);
    if (!lister.waitForStarted())
        return {};
    if (!lister.waitForFinished(kProcessListTimeoutMs)) {
        lister.kill();
        lister.waitForFinished();
        return {};
    }
    return parseProcessList(lister.readAllStandardOutput());
}

PidFileContent readPidFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, file.errorString()};
    // A pid is a handful of digits; anything much longer is not a pid file.
    const QByteArray bytes = file.read(kPidFileMaxBytes + 1);
    if (bytes.size() > kPidFileMaxBytes)
        return {std::nullopt, QStringLiteral("it is too long to hold a process id")};
    const std::optional<QString> text = decodeUtf8Strict(bytes);
    if (!text)
        return {std::nullopt, QStringLiteral("it is not text")};
    const std::optional<qint32> pid = parseProcessId(*text);
    if (!pid)
        return {std::nullopt, QStringLiteral("it holds no process id")};
    return {pid, {}};
}
