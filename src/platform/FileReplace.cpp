#include "platform/FileReplace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {
// How long an appender that opened the old file before our rename may
// take to write to it.
constexpr int kSettleMs = 5;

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

using Step = FileStepError::Step;

ReplaceResult failure(Step step, const QString& path, int error) {
    return {ReplaceResult::Outcome::failed, FileStepError{step, path, error}};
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
    // Read straight into a buffer of the size fstat gave (one more byte
    // tells a file that grew meanwhile); it grows only if the file did.
    QByteArray bytes(qsizetype(info.st_size) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    while (true) {
        if (filled == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t got = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            result.error = errno;
            ::close(fd);
            return result;
        }
        if (got == 0)
            break;
        filled += got;
        if (filled > limit) {
            ::close(fd);
            result.error = EFBIG;
            return result;
        }
    }
    ::close(fd);
    bytes.truncate(filled);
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

namespace {
// The temporary file's name: distinct enough that a later start can tell
// a copy left by a killed edit from the user's own files.
const QString kTemporaryInfix = QStringLiteral(".tarvikmac-");

struct Temporary {
    QByteArray path;
    std::optional<ReplaceResult> failure;
};

// A temporary file beside `path` holding `bytes`, with the mode and owner
// given, written to disk and closed.
Temporary writeTemporary(const QString& path, const QByteArray& bytes, mode_t mode,
                         std::optional<std::pair<uid_t, gid_t>> owner) {
    const QString folder = QFileInfo(path).absolutePath();
    // Beside the file: the rename must not cross a file system.
    Temporary temporary{QFile::encodeName(folder + u'/' + QFileInfo(path).fileName() +
                                          kTemporaryInfix + QStringLiteral("XXXXXX")),
                        std::nullopt};
    const int fd = ::mkostemp(temporary.path.data(), O_CLOEXEC);
    if (fd < 0) {
        temporary.failure = failure(Step::create, path, errno);
        return temporary;
    }
    const auto discard = [&](Step step, int error) {
        ::close(fd);
        ::unlink(temporary.path.constData());
        temporary.failure = failure(step, path, error);
        return temporary;
    };
    if (::fchmod(fd, mode) != 0)
        return discard(Step::setMode, errno);
    if (owner) {
        struct stat own = {};
        if (::fstat(fd, &own) != 0)
            return discard(Step::inspect, errno);
        // Only root can give a file away; anyone else owns both files already.
        if ((own.st_uid != owner->first || own.st_gid != owner->second) &&
            ::fchown(fd, owner->first, owner->second) != 0)
            return discard(Step::setOwner, errno);
    }
    if (!writeAll(fd, bytes))
        return discard(Step::write, errno);
    if (::fsync(fd) != 0)
        return discard(Step::write, errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.path.constData());
        temporary.failure = failure(Step::close, path, error);
    }
    return temporary;
}

void syncFolderOf(const QString& path) {
    // The rename itself is durable only once the folder is written.
    const int dir = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// What landed at the end of the old file (still open as `oldFd`) after
// `known` bytes: an appender that opened it before our rename writes
// there. Appended to the new file at `path`; `known` moves on.
void carryOverAppends(int oldFd, const QString& path, off_t& known) {
    struct stat info = {};
    if (::fstat(oldFd, &info) != 0 || info.st_size <= known)
        return;
    QByteArray tail(qsizetype(info.st_size - known), Qt::Uninitialized);
    const ssize_t got = ::pread(oldFd, tail.data(), size_t(tail.size()), known);
    if (got <= 0)
        return;
    tail.truncate(got);
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    if (writeAll(fd, tail) && ::fsync(fd) == 0)
        known += got;
    ::close(fd);
}
// True when no one holds `fd`'s file open for writing: only then does the
// kernel grant a read lease. Released at once; a break of it in that
// moment would raise SIGURG, which does nothing unless handled.
bool hasNoWriters(int fd) {
    if (::fcntl(fd, F_SETSIG, SIGURG) != 0 || ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0)
        return false;
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    return true;
}

// The old file, held open for the look after the pause.
struct HeldOldFile {
    int fd;
    QString path;
    off_t known;
    ~HeldOldFile() { ::close(fd); }
};

// The second look after the pause. Where this thread's event loop runs
// (the program), it comes from there and nothing waits; a command that
// has none pauses.
void lookAgainLater(int oldFd, const QString& path, off_t known) {
    if (QThread::currentThread()->loopLevel() == 0) {
        ::usleep(useconds_t(kSettleMs) * 1000);
        carryOverAppends(oldFd, path, known);
        ::close(oldFd);
        return;
    }
    QTimer::singleShot(kSettleMs, [held = std::make_shared<HeldOldFile>(oldFd, path, known)] {
        carryOverAppends(held->fd, held->path, held->known);
    });
}
} // namespace

ReplaceResult replaceIfUnchanged(const QString& path, const FileSnapshot& read,
                                 const QByteArray& bytes,
                                 const std::function<void()>& beforeLastLook) {
    const Temporary temporary =
        writeTemporary(path, bytes, read.mode, std::pair{read.owner, read.group});
    if (temporary.failure)
        return *temporary.failure;

    if (beforeLastLook)
        beforeLastLook();
    // The last look keeps the old file open: whatever is appended to it
    // from here on can still be found after the rename.
    const QByteArray native = QFile::encodeName(path);
    const int oldFd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    const SnapshotRead now = readSnapshot(path, qint64(read.bytes.size()) + 1);
    struct stat oldInfo = {};
    const bool sameFile = oldFd >= 0 && ::fstat(oldFd, &oldInfo) == 0 &&
                          oldInfo.st_dev == read.device && oldInfo.st_ino == read.inode;
    if (!sameFile || now.outcome != SnapshotRead::Outcome::read || !now.snapshot.sameAs(read)) {
        if (oldFd >= 0)
            ::close(oldFd);
        ::unlink(temporary.path.constData());
        return {ReplaceResult::Outcome::changed, std::nullopt};
    }
    if (::rename(temporary.path.constData(), native.constData()) != 0) {
        const int error = errno;
        ::close(oldFd);
        ::unlink(temporary.path.constData());
        return failure(Step::rename, path, error);
    }
    syncFolderOf(path);
    // An appender that opened the old file just before the rename may
    // write a moment later. With no writer left, nothing more can land in
    // it (its name is gone): one look is enough. Otherwise a second look
    // after a short pause finds that write too.
    off_t known = read.size;
    const bool settled = hasNoWriters(oldFd);
    carryOverAppends(oldFd, path, known);
    if (settled)
        ::close(oldFd);
    else
        lookAgainLater(oldFd, path, known);
    return {ReplaceResult::Outcome::replaced, std::nullopt};
}

ReplaceResult writeFileAtomically(const QString& path, const QByteArray& bytes, mode_t mode,
                                  FolderSync folderSync) {
    const Temporary temporary = writeTemporary(path, bytes, mode, std::nullopt);
    if (temporary.failure)
        return *temporary.failure;
    if (::rename(temporary.path.constData(), QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.path.constData());
        return failure(Step::rename, path, error);
    }
    if (folderSync == FolderSync::sync)
        syncFolderOf(path);
    return {ReplaceResult::Outcome::replaced, std::nullopt};
}

QStringList removeStaleTemporaries(const QString& path) {
    const QFileInfo file(path);
    const QString prefix = file.fileName() + kTemporaryInfix;
    QStringList removed;
    const QDir folder = file.absoluteDir();
    for (const QString& name : folder.entryList({prefix + QStringLiteral("??????")},
                                                QDir::Files | QDir::Hidden | QDir::System)) {
        const QByteArray native = QFile::encodeName(folder.filePath(name));
        struct stat info = {};
        if (::lstat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid())
            continue;
        if (::unlink(native.constData()) == 0)
            removed << folder.filePath(name);
    }
    return removed;
}
