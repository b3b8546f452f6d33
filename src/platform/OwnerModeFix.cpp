#include "platform/OwnerModeFix.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Kind = ModeFixResult::Kind;

using Step = FileStepError::Step;

ModeFixResult failure(Step step, const QByteArray& path, int error) {
    return {Kind::failed, 0, {step, QFile::decodeName(path), error}};
}

// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd;
};

// What is at `name` in `dirFd` (or the path, with AT_FDCWD), not followed.
bool isSymbolicLinkAt(int dirFd, const QByteArray& name) {
    struct stat info = {};
    return ::fstatat(dirFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(info.st_mode);
}

// Sets an opened item's mode after checking, on the same descriptor, that
// it is ours and of the right type.
ModeFixResult setModeOf(int fd, const QByteArray& path, mode_t mode, bool wantFolder,
                        bool created) {
    struct stat info = {};
    if (::fstat(fd, &info) != 0)
        return failure(Step::inspect, path, errno);
    const mode_t found = info.st_mode & 07777;
    const bool rightType = wantFolder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode);
    if (!rightType)
        return {Kind::wrongType, found, {}};
    if (info.st_uid != ::geteuid())
        return {Kind::notOwned, found, {}};
    if (found == mode)
        return {created ? Kind::created : Kind::unchanged, found, {}};
    if (::fchmod(fd, mode) != 0)
        return failure(Step::setPermissions, path, errno);
    return {created ? Kind::created : Kind::changed, found, {}};
}

// Opens what is at `name` without following a link and without waiting on
// a FIFO; the kind of refusal when it cannot be opened.
ModeFixResult openRefusal(int error, int dirFd, const QByteArray& name, const QByteArray& path) {
    if (error == ELOOP || (error == ENOTDIR && isSymbolicLinkAt(dirFd, name)))
        return {Kind::symbolicLink, 0, {}};
    if (error == ENOTDIR)
        return {Kind::wrongType, 0, {}};
    // O_NOFOLLOW on some kernels reports a link to a folder as EMLINK.
    if (error == EMLINK && isSymbolicLinkAt(dirFd, name))
        return {Kind::symbolicLink, 0, {}};
    return failure(Step::open, path, error);
}

constexpr int kInspectFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

ModeFixResult fixFileIn(const QString& folder, const QString& name, mode_t mode, bool create) {
    const QByteArray folderPath = QFile::encodeName(folder);
    const Descriptor dir(
        ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.isOpen()) {
        ModeFixResult result = errno == ENOENT
                                   ? ModeFixResult{Kind::folderMissing, 0, {}}
                                   : openRefusal(errno, AT_FDCWD, folderPath, folderPath);
        result.aboutFolder = true;
        return result;
    }
    const QByteArray fileName = QFile::encodeName(name);
    const QByteArray filePath = folderPath + '/' + fileName;
    if (create) {
        // O_EXCL: a link or FIFO put there meanwhile makes this fail, never
        // followed or opened.
        const Descriptor made(::openat(dir.get(), fileName.constData(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (made.isOpen())
            return setModeOf(made.get(), filePath, mode, false, true);
        if (errno != EEXIST)
            return failure(Step::create, filePath, errno);
    }
    const Descriptor file(::openat(dir.get(), fileName.constData(), kInspectFlags));
    if (!file.isOpen())
        return openRefusal(errno, dir.get(), fileName, filePath);
    return setModeOf(file.get(), filePath, mode, false, false);
}

} // namespace

ModeFixResult fixFolderMode(const QString& path, mode_t mode) {
    const QByteArray name = QFile::encodeName(path);
    bool created = false;
    if (::mkdir(name.constData(), mode) == 0)
        created = true;
    else if (errno != EEXIST)
        return failure(Step::create, name, errno);
    const Descriptor dir(::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.isOpen())
        return openRefusal(errno, AT_FDCWD, name, name);
    // mkdir's mode passed through the umask; the fchmod sets it whole.
    return setModeOf(dir.get(), name, mode, true, created);
}

ModeFixResult fixFileMode(const QString& folder, const QString& name, mode_t mode) {
    return fixFileIn(folder, name, mode, true);
}

ModeFixResult fixExistingFileMode(const QString& folder, const QString& name, mode_t mode) {
    return fixFileIn(folder, name, mode, false);
}
