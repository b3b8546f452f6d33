#include "server/AuthorizedKeys.h"

#include "platform/SystemError.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr mode_t kSshDirMode = 0700;
constexpr mode_t kKeyFileMode = 0600;

KeyFileError errorFor(const QString& step, const QString& path, int error) {
    const QString reason = systemErrorText(error);
    return {QStringLiteral("%1 %2: %3 (errno %4)").arg(step, path, reason).arg(error),
            QStringLiteral("%1 %2: %3").arg(step, QFileInfo(path).fileName(), reason)};
}

std::optional<KeyFileError> ensureSshDir(const QString& sshDir) {
    const QByteArray path = QFile::encodeName(sshDir);
    struct stat info {};
    if (::lstat(path.constData(), &info) == 0)
        return std::nullopt; // whatever is there keeps its mode
    if (errno != ENOENT)
        return errorFor(QStringLiteral("Could not inspect"), sshDir, errno);
    QDir().mkpath(QFileInfo(sshDir).absolutePath());
    if (::mkdir(path.constData(), kSshDirMode) != 0 && errno != EEXIST)
        return errorFor(QStringLiteral("Could not create"), sshDir, errno);
    if (::chmod(path.constData(), kSshDirMode) != 0)
        return errorFor(QStringLiteral("Could not set permissions of"), sshDir, errno);
    return std::nullopt;
}

// Opens for appending; creates with 0600 only when nothing is there.
int openForAppend(const QByteArray& path, bool& created) {
    created = false;
    int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, kKeyFileMode);
    if (fd >= 0) {
        created = true;
        return fd;
    }
    if (errno == EEXIST) // someone else created it meanwhile
        return ::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    return fd;
}
} // namespace

QByteArray authorizedKeysEntry(const QString& publicKey, const QDate& date) {
    return QStringLiteral("\n# Tarvik Terminal - Added on %1\n%2\n")
        .arg(date.toString(QStringLiteral("yyyy-MM-dd")), publicKey)
        .toUtf8();
}

std::optional<KeyFileError> appendAuthorizedKey(const QString& homeDir, const QString& publicKey,
                                                const QDate& date) {
    const QString sshDir = homeDir + QStringLiteral("/.ssh");
    const QString keyFile = sshDir + QStringLiteral("/authorized_keys");
    if (std::optional<KeyFileError> error = ensureSshDir(sshDir))
        return error;

    const QByteArray path = QFile::encodeName(keyFile);
    bool created = false;
    const int fd = openForAppend(path, created);
    if (fd < 0)
        return errorFor(QStringLiteral("Could not open"), keyFile, errno);
    if (created && ::fchmod(fd, kKeyFileMode) != 0) {
        const int error = errno;
        ::close(fd);
        return errorFor(QStringLiteral("Could not set permissions of"), keyFile, error);
    }

    struct stat before {};
    const bool knowsSize = ::fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
    const QByteArray entry = authorizedKeysEntry(publicKey, date);
    ssize_t written = -1;
    do {
        written = ::write(fd, entry.constData(), size_t(entry.size()));
    } while (written < 0 && errno == EINTR);
    int error = 0;
    if (written < 0)
        error = errno;
    else if (written != entry.size())
        error = ENOSPC; // a short write only happens when the disk filled up
    else if (::fsync(fd) != 0)
        error = errno;
    if (error != 0) {
        // Take back a partial entry so the file holds exactly what it held.
        if (knowsSize && written > 0) [[maybe_unused]]
            const int ignored = ::ftruncate(fd, before.st_size);
        ::close(fd);
        return errorFor(QStringLiteral("Could not write to"), keyFile, error);
    }
    if (::close(fd) != 0)
        return errorFor(QStringLiteral("Could not close"), keyFile, errno);
    return std::nullopt;
}
