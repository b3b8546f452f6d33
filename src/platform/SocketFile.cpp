#include "platform/SocketFile.h"

#include "platform/SystemError.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

QString clearStaleSocket(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info = {};
    if (::lstat(native.constData(), &info) != 0)
        return errno == ENOENT ? QString() : pathErrorText(path, errno);
    if (!S_ISSOCK(info.st_mode))
        return QStringLiteral("%1 is in the way and is not a socket").arg(path);
    if (::unlink(native.constData()) != 0)
        return QStringLiteral("cannot remove %1").arg(pathErrorText(path, errno));
    return {};
}
