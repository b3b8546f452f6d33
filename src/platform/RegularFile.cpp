#include "platform/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
RegularFileRead failure(int error) {
    RegularFileRead result;
    if (error == ENOENT || error == ENOTDIR)
        result.outcome = RegularFileRead::Outcome::missing;
    else if (error == ELOOP)
        result.outcome = RegularFileRead::Outcome::symbolicLink;
    else
        result.error = error;
    return result;
}

RegularFileRead refusal(mode_t mode) {
    RegularFileRead result;
    result.outcome = S_ISLNK(mode) ? RegularFileRead::Outcome::symbolicLink
                                   : RegularFileRead::Outcome::notRegular;
    return result;
}
} // namespace

RegularFileRead readRegularFile(const QString& path, qint64 limit) {
    const QByteArray name = QFile::encodeName(path);
    // A look first, so a device or FIFO is not even opened; the checks on
    // the open descriptor below are the ones that hold.
    struct stat info = {};
    if (::lstat(name.constData(), &info) != 0)
        return failure(errno);
    if (!S_ISREG(info.st_mode))
        return refusal(info.st_mode);

    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return failure(errno);
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return failure(error);
    }
    // Swapped for something else between the look and the open.
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return refusal(info.st_mode);
    }
    RegularFileRead result;
    result.outcome = RegularFileRead::Outcome::read;
    result.bytes.resize(limit + 1);
    qint64 filled = 0;
    while (filled < result.bytes.size()) {
        const ssize_t got =
            ::read(fd, result.bytes.data() + filled, size_t(result.bytes.size() - filled));
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            return failure(error);
        }
        filled += got;
    }
    ::close(fd);
    result.bytes.truncate(filled);
    return result;
}
