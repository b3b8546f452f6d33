#include "platform/PrivateDirectory.h"

#include "platform/SystemError.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

QString ensurePrivateDirectory(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info = {};
    if (::lstat(native.constData(), &info) != 0) {
        if (errno != ENOENT)
            return pathErrorText(path, errno);
        QDir().mkpath(QFileInfo(path).absolutePath());
        // EEXIST: another start made it a moment ago; checked below.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return QStringLiteral("cannot create %1").arg(pathErrorText(path, errno));
        if (::lstat(native.constData(), &info) != 0)
            return pathErrorText(path, errno);
    }
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("%1 is a symbolic link").arg(path);
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("%1 is not a folder").arg(path);
    if (info.st_uid != ::getuid())
        return QStringLiteral("%1 belongs to user id %2").arg(path).arg(info.st_uid);
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return QStringLiteral("%1 may be written by other users (mode %2)")
            .arg(path)
            .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return {};
}
