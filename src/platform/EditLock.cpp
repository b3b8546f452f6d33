#include "platform/EditLock.h"

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <thread>

namespace {
// Our edits take milliseconds; a short poll keeps a waiter close behind.
constexpr std::chrono::milliseconds kPoll(2);
} // namespace

EditLock::EditLock(const QString& lockFile, std::chrono::milliseconds patience) {
    // Read-only is enough for flock, and opens on a read-only file system
    // too, where the edit itself then reports why it cannot be done.
    const int fd = ::open(QFile::encodeName(lockFile).constData(),
                          O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        m_error = errno;
        return;
    }
    QElapsedTimer waited;
    waited.start();
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited.elapsed() >= patience.count()) {
            m_error = errno == EINTR ? EWOULDBLOCK : errno;
            ::close(fd);
            return;
        }
        std::this_thread::sleep_for(kPoll);
    }
    m_fd = fd;
}

EditLock::~EditLock() {
    if (m_fd >= 0)
        ::close(m_fd); // also releases the lock
}
