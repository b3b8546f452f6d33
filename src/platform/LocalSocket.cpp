#include "platform/LocalSocket.h"

#include "platform/SocketAddress.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QScopedValueRollback>
#include <QSocketNotifier>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr qint64 kReadChunk = 16 * 1024;
// How often a connect to a full backlog is tried again.
constexpr int kConnectRetryMs = 5;

int remainingMs(const QDeadlineTimer& deadline) {
    return int(std::max<qint64>(0, deadline.remainingTime()));
}
} // namespace

LocalSocket::LocalSocket(QObject* parent)
    : QObject(parent) {}

LocalSocket::LocalSocket(int descriptor, QObject* parent)
    : QObject(parent) {
    adopt(descriptor);
}

LocalSocket::~LocalSocket() {
    if (m_fd >= 0)
        ::close(m_fd);
}

void LocalSocket::adopt(int descriptor) {
    m_fd = descriptor;
    m_state = State::connected;
    m_readNotifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
    m_writeNotifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Write, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &LocalSocket::onReadable);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &LocalSocket::onWritable);
    updateNotifiers();
}

std::optional<FileStepError> LocalSocket::connectTo(const QString& path, int timeoutMs) {
    const std::optional<sockaddr_un> address = unixSocketAddress(path);
    if (!address)
        return unaddressable(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return FileStepError{FileStepError::Step::open, path, errno};
    const QDeadlineTimer deadline(timeoutMs);
    while (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        const int error = errno;
        // A listener whose backlog is full: it may take us in a moment.
        if ((error == EAGAIN || error == EINTR) && !deadline.hasExpired()) {
            ::poll(nullptr, 0, std::min(kConnectRetryMs, remainingMs(deadline)));
            continue;
        }
        ::close(fd);
        return FileStepError{FileStepError::Step::connect, path, error};
    }
    adopt(fd);
    return std::nullopt;
}

void LocalSocket::setReadBufferSize(qint64 size) {
    m_readLimit = size;
    updateNotifiers();
}

QByteArray LocalSocket::read(qint64 maxSize) {
    QByteArray taken = m_readBuffer.left(maxSize);
    m_readBuffer.remove(0, taken.size());
    // Room again: what waits in the kernel comes with the next readyRead().
    updateNotifiers();
    return taken;
}

QByteArray LocalSocket::readAll() {
    return read(m_readBuffer.size());
}

void LocalSocket::write(const QByteArray& data) {
    if (m_state != State::connected || data.isEmpty())
        return;
    m_writeBuffer += data;
    updateNotifiers();
}

bool LocalSocket::flush() {
    return sendQueued() > 0;
}

void LocalSocket::disconnectFromServer() {
    if (m_state == State::unconnected)
        return;
    if (m_writeBuffer.isEmpty()) {
        closeNow();
        return;
    }
    m_state = State::closing;
    updateNotifiers();
}

void LocalSocket::abort() {
    m_writeBuffer.clear();
    closeNow();
}

bool LocalSocket::waitForReadyRead(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (m_state != State::unconnected && hasRoom()) {
        if (!pollFor(POLLIN, remainingMs(deadline)))
            return false;
        if (takeFromKernel())
            return true;
        if (deadline.hasExpired())
            return false;
    }
    return false;
}

bool LocalSocket::waitForBytesWritten(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (m_state != State::unconnected && !m_writeBuffer.isEmpty()) {
        if (sendQueued() > 0)
            return true;
        if (!pollFor(POLLOUT, remainingMs(deadline)))
            return false;
    }
    return false;
}

bool LocalSocket::waitForDisconnected(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    const QPointer<LocalSocket> alive(this);
    while (alive && m_state != State::unconnected) {
        const bool sending = !m_writeBuffer.isEmpty();
        const short events = short((hasRoom() ? POLLIN : 0) | (sending ? POLLOUT : 0));
        if (!pollFor(events, remainingMs(deadline)))
            return false;
        if (sending)
            sendQueued();
        if (alive && m_state != State::unconnected)
            takeFromKernel();
    }
    return true;
}

bool LocalSocket::hasRoom() const {
    return m_readLimit <= 0 || m_readBuffer.size() < m_readLimit;
}

LocalSocket::Intake LocalSocket::readFromKernel() {
    Intake intake;
    while (hasRoom()) {
        qint64 room = kReadChunk;
        if (m_readLimit > 0)
            room = std::min(room, m_readLimit - m_readBuffer.size());
        const qsizetype before = m_readBuffer.size();
        m_readBuffer.resize(before + room);
        const ssize_t got = ::recv(m_fd, m_readBuffer.data() + before, size_t(room), MSG_DONTWAIT);
        m_readBuffer.resize(before + std::max<ssize_t>(got, 0));
        if (got > 0) {
            intake.arrived = true;
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // The peer's end of stream, or a reset.
        intake.ended = true;
        break;
    }
    return intake;
}

bool LocalSocket::takeFromKernel() {
    if (m_fd < 0)
        return false;
    const Intake intake = readFromKernel();
    const QPointer<LocalSocket> alive(this);
    // The last bytes are told of before the end: they stay readable after it.
    if (intake.arrived && !m_emittingReadyRead) {
        const QScopedValueRollback emitting(m_emittingReadyRead, true);
        emit readyRead();
    }
    if (!alive)
        return intake.arrived;
    if (intake.ended) {
        m_writeBuffer.clear();
        closeNow();
    } else {
        updateNotifiers();
    }
    return intake.arrived;
}

void LocalSocket::onReadable() {
    takeFromKernel();
}

void LocalSocket::onWritable() {
    sendQueued();
}

qint64 LocalSocket::sendQueued() {
    if (m_fd < 0 || m_writeBuffer.isEmpty())
        return 0;
    qint64 sent = 0;
    while (!m_writeBuffer.isEmpty()) {
        const ssize_t wrote = ::send(m_fd, m_writeBuffer.constData(), size_t(m_writeBuffer.size()),
                                     MSG_DONTWAIT | MSG_NOSIGNAL);
        if (wrote > 0) {
            m_writeBuffer.remove(0, wrote);
            sent += wrote;
            continue;
        }
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // The peer is gone: nothing queued can reach it.
        m_writeBuffer.clear();
        closeNow();
        return sent;
    }
    const QPointer<LocalSocket> alive(this);
    if (sent > 0)
        emit bytesWritten(sent);
    if (!alive)
        return sent;
    if (m_state == State::closing && m_writeBuffer.isEmpty())
        closeNow();
    else
        updateNotifiers();
    return sent;
}

void LocalSocket::updateNotifiers() {
    if (m_fd < 0 || !m_readNotifier)
        return;
    m_readNotifier->setEnabled(m_state != State::unconnected && hasRoom());
    m_writeNotifier->setEnabled(m_state != State::unconnected && !m_writeBuffer.isEmpty());
}

void LocalSocket::closeNow() {
    if (m_fd < 0)
        return;
    // Notifiers go before their descriptor does.
    delete m_readNotifier;
    delete m_writeNotifier;
    m_readNotifier = nullptr;
    m_writeNotifier = nullptr;
    ::close(m_fd);
    m_fd = -1;
    const bool wasConnected = m_state != State::unconnected;
    m_state = State::unconnected;
    if (wasConnected)
        emit disconnected();
}

bool LocalSocket::pollFor(short events, int timeoutMs) const {
    if (m_fd < 0)
        return false;
    pollfd entry{m_fd, events, 0};
    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        const int ready = ::poll(&entry, 1, remainingMs(deadline));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}
