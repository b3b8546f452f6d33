#include "platform/LocalServer.h"

#include "platform/SocketAddress.h"

#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int kBacklog = 64;
constexpr int kRetryAfterMs = 100;
using Step = FileStepError::Step;
} // namespace

LocalServer::LocalServer(QObject* parent)
    : QObject(parent) {}

LocalServer::~LocalServer() {
    close();
}

std::optional<FileStepError> LocalServer::listen(const QString& path) {
    close();
    const std::optional<sockaddr_un> address = unixSocketAddress(path);
    if (!address)
        return unaddressable(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return FileStepError{Step::open, path, errno};
    // Nothing else creates files while we are here on the main thread, so
    // the process-wide mask is restored before it matters.
    const mode_t previousMask = ::umask(0177);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    const int bindError = errno;
    ::umask(previousMask);
    if (bound != 0) {
        ::close(fd);
        return FileStepError{Step::create, path, bindError};
    }
    if (::listen(fd, kBacklog) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(address->sun_path);
        return FileStepError{Step::listen, path, error};
    }
    m_fd = fd;
    m_path = path;
    m_notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LocalServer::acceptAll);
    return std::nullopt;
}

void LocalServer::close() {
    if (m_fd < 0)
        return;
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_fd);
    m_fd = -1;
    ::unlink(QFile::encodeName(m_path).constData());
    m_path.clear();
}

void LocalServer::acceptAll() {
    const QPointer<LocalServer> alive(this);
    while (alive && m_fd >= 0) {
        const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE) {
                // Out of descriptors: the rest wait in the backlog, and
                // are looked at again in a moment rather than at once.
                m_notifier->setEnabled(false);
                QTimer::singleShot(kRetryAfterMs, this, [this] {
                    if (m_notifier)
                        m_notifier->setEnabled(true);
                });
            }
            return;
        }
        emit accepted(client);
    }
}
