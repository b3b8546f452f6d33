#include "platform/FileReplace.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
qint64 modifiedNs(const struct stat& info) {
    return qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC;
            return false;
        }
        done += written;
    }
    return true;
}

ReplaceResult failure(const char* step, int error) {
    return {ReplaceResult::Outcome::failed, QString::fromLatin1(step), error};
}
} // namespace

bool FileSnapshot::sameAs(const FileSnapshot& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modifiedNs == other.modifiedNs && bytes == other.bytes;
}

SnapshotRead readSnapshot(const QString& path, qint64 limit) {
    SnapshotRead result;
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK: a FIFO put there must not hang us.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        result.outcome =
            errno == ENOENT ? SnapshotRead::Outcome::missing : SnapshotRead::Outcome::failed;
        result.error = errno;
        return result;
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0) {
        result.error = errno;
        ::close(fd);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        result.outcome = SnapshotRead::Outcome::notRegular;
        return result;
    }
    if (info.st_size > limit) {
        ::close(fd);
        result.error = EFBIG;
        return result;
    }
    QByteArray bytes;
    char buffer[16384];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            result.error = errno;
            ::close(fd);
            return result;
        }
        if (got == 0)
            break;
        bytes.append(buffer, got);
        if (bytes.size() > limit) {
            ::close(fd);
            result.error = EFBIG;
            return result;
        }
    }
    ::close(fd);
    result.outcome = SnapshotRead::Outcome::read;
    result.snapshot = {bytes,        info.st_dev,      info.st_ino,
                       info.st_size, modifiedNs(info), info.st_mode & 07777,
                       info.st_uid,  info.st_gid};
    return result;
}

QString editablePath(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info = {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
        return path;
    char resolved[PATH_MAX];
    if (!::realpath(native.constData(), resolved))
        return {};
    return QFile::decodeName(resolved);
}

ReplaceResult replaceIfUnchanged(const QString& path, const FileSnapshot& read,
                                 const QByteArray& bytes,
                                 const std::function<void()>& beforeLastLook) {
    const QString folder = QFileInfo(path).absolutePath();
    // Beside the file: the rename must not cross a file system.
    QByteArray pattern =
        QFile::encodeName(folder + u'/' + QFileInfo(path).fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return failure("create", errno);
    const auto discard = [&](const char* step, int error) {
        ::close(fd);
        ::unlink(pattern.constData());
        return failure(step, error);
    };
    if (::fchmod(fd, read.mode) != 0)
        return discard("set the mode of", errno);
    struct stat own = {};
    if (::fstat(fd, &own) != 0)
        return discard("inspect", errno);
    // Only root can give a file away; anyone else owns both files already.
    if ((own.st_uid != read.owner || own.st_gid != read.group) &&
        ::fchown(fd, read.owner, read.group) != 0)
        return discard("set the owner of", errno);
    if (!writeAll(fd, bytes))
        return discard("write", errno);
    if (::fsync(fd) != 0)
        return discard("write", errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(pattern.constData());
        return failure("close", error);
    }

    if (beforeLastLook)
        beforeLastLook();
    const SnapshotRead now = readSnapshot(path, qint64(read.bytes.size()) + 1);
    if (now.outcome != SnapshotRead::Outcome::read || !now.snapshot.sameAs(read)) {
        ::unlink(pattern.constData());
        return {ReplaceResult::Outcome::changed, {}, 0};
    }
    if (::rename(pattern.constData(), QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        ::unlink(pattern.constData());
        return failure("rename", error);
    }
    // The rename itself is durable only once the folder is written.
    const int dir =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {ReplaceResult::Outcome::replaced, {}, 0};
}
