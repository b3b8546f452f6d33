#include "server/OrphanCleanup.h"

#include "platform/Processes.h"
#include "platform/RegularFile.h"
#include "platform/Utf8.h"
#include "server/ProcessId.h"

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
    using Problem = PidFileContent::Problem;
    const auto unusable = [](Problem problem, int error = 0) {
        return PidFileContent{std::nullopt, problem, error, false};
    };
    // A pid is a handful of digits; anything much longer is not a pid file.
    const RegularFileRead file = readRegularFile(path, kPidFileMaxBytes);
    switch (file.outcome) {
    case RegularFileRead::Outcome::read:
        break;
    case RegularFileRead::Outcome::missing:
        return {std::nullopt, Problem::none, ENOENT, true};
    case RegularFileRead::Outcome::notRegular:
        return unusable(Problem::notRegular);
    case RegularFileRead::Outcome::symbolicLink:
        return unusable(Problem::symbolicLink);
    case RegularFileRead::Outcome::failed:
        return unusable(Problem::unreadable, file.error);
    }
    if (file.bytes.size() > kPidFileMaxBytes)
        return unusable(Problem::tooLong);
    const std::optional<QString> text = decodeUtf8Strict(file.bytes);
    if (!text)
        return unusable(Problem::notText);
    const std::optional<qint32> pid = parseProcessId(*text);
    if (!pid)
        return unusable(Problem::noProcessId);
    return {pid, Problem::none, 0, false};
}
