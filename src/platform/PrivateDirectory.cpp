#include "platform/PrivateDirectory.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

std::optional<PrivateDirectoryProblem> ensurePrivateDirectory(const QString& path) {
    using Kind = PrivateDirectoryProblem::Kind;
    const QByteArray native = QFile::encodeName(path);
    struct stat info = {};
    if (::lstat(native.constData(), &info) != 0) {
        if (errno != ENOENT)
            return PrivateDirectoryProblem{Kind::inspect, path, errno};
        QDir().mkpath(QFileInfo(path).absolutePath());
        // EEXIST: another start made it a moment ago; checked below.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return PrivateDirectoryProblem{Kind::create, path, errno};
        if (::lstat(native.constData(), &info) != 0)
            return PrivateDirectoryProblem{Kind::inspect, path, errno};
    }
    if (S_ISLNK(info.st_mode))
        return PrivateDirectoryProblem{Kind::symbolicLink, path};
    if (!S_ISDIR(info.st_mode))
        return PrivateDirectoryProblem{Kind::notFolder, path};
    if (info.st_uid != ::getuid())
        return PrivateDirectoryProblem{Kind::otherOwner, path, 0, uint(info.st_uid)};
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return PrivateDirectoryProblem{Kind::writableByOthers, path, 0, 0,
                                       uint(info.st_mode & 07777)};
    return std::nullopt;
}
