#include "pairing/PairingConnection.h"

#include "pairing/NetworkText.h"
#include "pairing/PairingProtocol.h"
#include "pairing/PairingTexts.h"
#include "platform/Console.h"
#include "platform/SocketAddress.h"
#include "platform/SystemError.h"
#include "platform/Utf8.h"

#include <QTimerEvent>

#include <array>
#include <cerrno>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <unistd.h>

PairingConnection::PairingConnection(int fd, const sockaddr_storage& peer,
                                     std::shared_ptr<SocketEvents> events, int requestTimeoutMs,
                                     QObject* parent)
    : QObject(parent)
    , m_fd(fd)
    , m_peer(peer)
    , m_events(std::move(events))
    , m_timeoutMs(requestTimeoutMs) {}

PairingConnection::~PairingConnection() {
    if (m_watchKey != 0)
        m_events->forget(m_watchKey);
    if (m_fd >= 0)
        ::close(m_fd);
}

void PairingConnection::begin() {
    readAvailable();
    if (m_delivered || m_finished)
        return;
    // Only a connection that makes us wait gets a timer: with a crowd held,
    // every timer started and stopped costs a walk of Qt's timer list.
    m_timeout.start(m_timeoutMs, Qt::CoarseTimer, this);
    watchFor(EPOLLIN);
}

void PairingConnection::settle() {
    if (m_delivered || m_finished)
        return;
    readAvailable();
    if (!m_delivered)
        cancel();
}

QString PairingConnection::sourceAddress() const {
    return addressText(m_peer);
}

QString PairingConnection::peerDescription() const {
    quint16 port = 0;
    if (m_peer.ss_family == AF_INET)
        port = ntohs(reinterpret_cast<const sockaddr_in*>(&m_peer)->sin_port);
    else if (m_peer.ss_family == AF_INET6)
        port = ntohs(reinterpret_cast<const sockaddr_in6*>(&m_peer)->sin6_port);
    const QString address = sourceAddress();
    const QString portText = QString::number(port);
    if (address.contains(u':'))
        return u'[' + address + QStringLiteral("]:") + portText;
    return address + u':' + portText;
}

bool PairingConnection::hasUnreadBytes() const {
    int pending = 0;
    return m_fd >= 0 && !m_delivered && ::ioctl(m_fd, FIONREAD, &pending) == 0 && pending > 0;
}

void PairingConnection::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_timeout.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    m_timeout.stop();
    // Without a whole request, or (rarely) with an answer it never took.
    if (!m_delivered)
        emit timedOut(this);
    cancel();
}

void PairingConnection::socketReady(std::uint32_t events) {
    if (m_finished)
        return;
    if (m_responded) {
        if (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))
            sendRest();
        return;
    }
    readAvailable();
}

void PairingConnection::announce() {
    if (m_announced)
        return;
    m_announced = true;
    Console::writeLine(PairingTexts::newConnection(peerDescription()));
    Console::writeLine(PairingTexts::connectionReady());
}

void PairingConnection::readAvailable() {
    // Once answered or cancelled, what the socket still says is no news.
    if (m_delivered || m_responded || m_finished)
        return;
    std::array<char, RequestAssembler::kMaxRequestBytes> buffer;
    while (m_request.room() > 0) {
        const size_t wanted = size_t(m_request.room());
        const ssize_t n = ::recv(m_fd, buffer.data(), wanted, 0);
        if (n > 0) {
            m_request.append(QByteArrayView(buffer.data(), n));
            // A short read took everything there was.
            m_drained = size_t(n) < wanted;
            if (m_drained)
                break;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_drained = true;
            break;
        }
        // A reset counts as the peer's end: it is answered from what it sent.
        if (n == 0 || errno == ECONNRESET) {
            m_drained = true;
            peerClosed();
            return;
        }
        const int error = errno;
        announce();
        Console::writeLine(PairingTexts::receiveError(systemErrorText(error)));
        cancel();
        return;
    }
    if (m_request.isComplete())
        deliver();
}

void PairingConnection::peerClosed() {
    if (!m_delivered && !m_responded && !m_finished)
        deliver();
}

void PairingConnection::deliver() {
    m_delivered = true;
    m_timeout.stop();
    // The answer is written at once, or waits for room: the socket's
    // input is no longer of interest.
    watchFor(0);
    announce();
    const std::optional<QString> text = decodeUtf8Strict(m_request.bytes());
    if (!text || text->isEmpty()) {
        Console::writeLine(PairingTexts::noData());
        cancel();
        return;
    }
    // Escaped: a line feed in the request must not forge a console line.
    Console::writeLine(
        PairingTexts::receivedRequest(escapeControlCharacters(redactedRequestStart(*text))));
    if (onRequest)
        onRequest(this, *text);
    else
        cancel();
}

void PairingConnection::watchFor(std::uint32_t events) {
    if (events == m_watching || m_fd < 0)
        return;
    if (m_watchKey == 0) {
        m_watchKey = m_events->watch(m_fd, events, this);
        if (m_watchKey != 0)
            m_watching = events;
        return;
    }
    if (events == 0) {
        m_events->unwatch(m_watchKey, m_fd);
        m_watchKey = 0;
        m_watching = 0;
        return;
    }
    if (m_events->change(m_watchKey, m_fd, events))
        m_watching = events;
}

void PairingConnection::respond(const QByteArray& response) {
    if (m_responded || m_finished)
        return;
    m_responded = true;
    bool blocked = false;
    const qsizetype sent = sendDirectly(response, &blocked);
    if (sent < response.size() && blocked) {
        // A peer that reads slowly gets the rest when it has room, for as
        // long as a request may take.
        m_unsent = response.sliced(sent);
        watchFor(EPOLLOUT);
        m_timeout.start(m_timeoutMs, Qt::CoarseTimer, this);
        return;
    }
    closeAnswered();
}

void PairingConnection::sendRest() {
    bool blocked = false;
    m_unsent.remove(0, sendDirectly(m_unsent, &blocked));
    if (!m_unsent.isEmpty() && blocked)
        return;
    closeAnswered();
}

void PairingConnection::closeAnswered() {
    // With bytes of the peer's still unread (a request cut at the size
    // limit), our end goes out first, then the close. A socket we read dry
    // closes at once, as a shutdown would change nothing on the wire.
    if (m_fd >= 0 && !m_drained)
        ::shutdown(m_fd, SHUT_WR);
    if (m_announced) {
        Console::writeLine(PairingTexts::connectionClosing());
        Console::writeLine(PairingTexts::connectionCancelled());
    }
    finish();
}

void PairingConnection::cancel() {
    if (m_finished)
        return;
    m_responded = true;
    if (m_announced)
        Console::writeLine(PairingTexts::connectionCancelled());
    finish();
}

qsizetype PairingConnection::sendDirectly(const QByteArray& response, bool* blocked) {
    if (m_fd < 0)
        return 0;
    qsizetype sent = 0;
    while (sent < response.size()) {
        const ssize_t n = ::send(m_fd, response.constData() + sent, size_t(response.size() - sent),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *blocked = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            break;
        }
        sent += n;
    }
    return sent;
}

void PairingConnection::finish() {
    if (m_finished)
        return;
    m_finished = true;
    m_timeout.stop();
    if (m_watchKey != 0)
        m_events->forget(std::exchange(m_watchKey, 0));
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    emit finished(this);
}
