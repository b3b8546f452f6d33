#include "platform/DurableAppend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
using Step = FileStepError::Step;

// Opens for appending; creates with `mode` only when nothing is there.
int openForAppend(const QByteArray& path, mode_t mode, bool& created) {
    created = false;
    // O_NONBLOCK: a FIFO put there must not hang us (without a reader the
    // open fails; with one, the type check after it refuses).
    constexpr int kFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    int fd = ::open(path.constData(), kFlags);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    fd = ::open(path.constData(), kFlags | O_CREAT | O_EXCL, mode);
    if (fd >= 0) {
        created = true;
        return fd;
    }
    if (errno == EEXIST) // someone else created it meanwhile
        return ::open(path.constData(), kFlags);
    return fd;
}
} // namespace

std::optional<FileStepError> ensureFolder(const QString& path, mode_t mode) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info = {};
    if (::lstat(native.constData(), &info) == 0)
        return std::nullopt; // whatever is there keeps its mode
    if (errno != ENOENT)
        return FileStepError{Step::inspect, path, errno};
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (::mkdir(native.constData(), mode) != 0 && errno != EEXIST)
        return FileStepError{Step::create, path, errno};
    if (::chmod(native.constData(), mode) != 0)
        return FileStepError{Step::setPermissions, path, errno};
    return std::nullopt;
}

std::optional<FileStepError> appendDurably(const QString& path, const QByteArray& bytes,
                                           mode_t createMode) {
    const QByteArray native = QFile::encodeName(path);
    bool created = false;
    const int fd = openForAppend(native, createMode, created);
    if (fd < 0)
        return FileStepError{errno == ENXIO ? Step::notRegular : Step::open, path, errno};
    if (created && ::fchmod(fd, createMode) != 0) {
        const int error = errno;
        ::close(fd);
        return FileStepError{Step::setPermissions, path, error};
    }

    struct stat before = {};
    if (::fstat(fd, &before) != 0) {
        const int error = errno;
        ::close(fd);
        return FileStepError{Step::inspect, path, error};
    }
    if (!S_ISREG(before.st_mode)) {
        ::close(fd);
        return FileStepError{Step::notRegular, path, 0};
    }
    ssize_t written = -1;
    do {
        written = ::write(fd, bytes.constData(), size_t(bytes.size()));
    } while (written < 0 && errno == EINTR);
    int error = 0;
    if (written < 0)
        error = errno;
    else if (written != bytes.size())
        error = ENOSPC; // a short write only happens when the disk filled up
    else if (::fsync(fd) != 0)
        error = errno;
    if (error != 0) {
        if (written > 0) [[maybe_unused]]
            const int ignored = ::ftruncate(fd, before.st_size);
        ::close(fd);
        return FileStepError{Step::append, path, error};
    }
    if (::close(fd) != 0)
        return FileStepError{Step::close, path, errno};
    return std::nullopt;
}
