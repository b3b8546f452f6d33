#include "server/OrphanCleanup.h"

#include "platform/Processes.h"
#include "platform/RegularFile.h"
#include "platform/SystemError.h"
#include "platform/Utf8.h"
#include "server/ProcessId.h"
#include "server/ServerTexts.h"

#include <QDir>
#include <QFile>

#include <cerrno>

namespace {
constexpr qint64 kPidFileMaxBytes = 64;
const QByteArray kPidFileOption = QByteArrayLiteral("--pidfile");
} // namespace

bool namesPidFile(const QList<QByteArray>& arguments, const QString& pidFile) {
    std::optional<QByteArray> given;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QByteArray& argument = arguments[i];
        if (argument == kPidFileOption && i + 1 < arguments.size())
            given = arguments[++i];
        else if (argument.startsWith(kPidFileOption + '='))
            given = argument.mid(kPidFileOption.size() + 1);
    }
    if (!given)
        return false;
    const QString path = QFile::decodeName(*given);
    return QDir::isAbsolutePath(path) && QDir::isAbsolutePath(pidFile) &&
           QDir::cleanPath(path) == QDir::cleanPath(pidFile);
}

bool isServerOfPidFile(qint32 pid, const QString& pidFile) {
    if (!Processes::isOwnProcessNamed(pid, QByteArrayLiteral("etserver")))
        return false;
    const std::optional<QList<QByteArray>> arguments = Processes::commandLine(pid);
    return arguments && namesPidFile(*arguments, pidFile);
}

QList<qint32> findEtserverProcesses(const QString& pidFile) {
    QList<qint32> found;
    for (const qint32 pid : Processes::ownProcessesNamed(QByteArrayLiteral("etserver"))) {
        const std::optional<QList<QByteArray>> arguments = Processes::commandLine(pid);
        if (arguments && namesPidFile(*arguments, pidFile))
            found.append(pid);
    }
    return found;
}

PidFileContent readPidFile(const QString& path) {
    // A pid is a handful of digits; anything much longer is not a pid file.
    const RegularFileRead file = readRegularFile(path, kPidFileMaxBytes);
    switch (file.outcome) {
    case RegularFileRead::Outcome::read:
        break;
    case RegularFileRead::Outcome::missing:
        return {std::nullopt, systemErrorText(ENOENT), true};
    case RegularFileRead::Outcome::notRegular:
        return {std::nullopt, ServerTexts::pidFileNotRegular(), false};
    case RegularFileRead::Outcome::symbolicLink:
        return {std::nullopt, ServerTexts::pidFileSymbolicLink(), false};
    case RegularFileRead::Outcome::failed:
        return {std::nullopt, systemErrorText(file.error), false};
    }
    if (file.bytes.size() > kPidFileMaxBytes)
        return {std::nullopt, ServerTexts::pidFileTooLong(), false};
    const std::optional<QString> text = decodeUtf8Strict(file.bytes);
    if (!text)
        return {std::nullopt, ServerTexts::pidFileNotText(), false};
    const std::optional<qint32> pid = parseProcessId(*text);
    if (!pid)
        return {std::nullopt, ServerTexts::pidFileNoProcessId(), false};
    return {pid, {}, false};
}
