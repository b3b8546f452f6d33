#include "platform/SocketFile.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

std::optional<FileStepError> clearStaleSocket(const QString& path) {
    using Step = FileStepError::Step;
    const QByteArray native = QFile::encodeName(path);
    struct stat info = {};
    if (::lstat(native.constData(), &info) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        return FileStepError{Step::inspect, path, errno};
    }
    if (!S_ISSOCK(info.st_mode))
        return FileStepError{Step::notSocket, path, 0};
    if (::unlink(native.constData()) != 0)
        return FileStepError{Step::remove, path, errno};
    return std::nullopt;
}
