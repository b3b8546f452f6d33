#include "pairing/PairingListener.h"

#include "diagnostics/NetworkIdentity.h"
#include "pairing/ClosedConnectionsReport.h"
#include "pairing/ConnectionLimit.h"
#include "pairing/PairingConnection.h"
#include "pairing/PairingLogging.h"
#include "pairing/PairingProtocol.h"
#include "pairing/PairingTexts.h"
#include "pairing/RequestRouter.h"
#include "pairing/ServiceAdvertiser.h"
#include "pairing/StatusRequestQueue.h"
#include "platform/Console.h"
#include "platform/DescriptorLimit.h"
#include "platform/HeapTrim.h"

#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>

#include <cerrno>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <unistd.h>

namespace {
// After a failed accept, when to try again.
constexpr int kAcceptRetryMs = 100;
// Connections taken per pass of the event loop: all that wait, up to this
// many, so the status requests of a burst share one run of the checks; the
// rest (the socket is level-triggered) come in the next pass.
constexpr int kAcceptsPerPass = 64;
// A load or a crowd this large leaves freed heap behind when it goes; so
// long after the last of it has closed, the pages go back to the system.
constexpr int kTrimAfterConnections = 256;
constexpr int kTrimDelayMs = 2000;

// Deleted later: the object may be the sender of the signal being handled.
void retire(QObject* object) {
    if (!object)
        return;
    object->disconnect();
    object->setParent(nullptr);
    object->deleteLater();
}

// A listening socket on every local address, IPv6 and IPv4 alike where the
// system has IPv6; the descriptor, or -1 with errno set.
int listenOnEveryAddress(Port port) {
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const bool isV6 = fd >= 0;
    if (!isV6)
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // A port whose earlier sockets are still closing can be bound again.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (isV6) {
        const int off = 0;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        v6->sin6_addr = in6addr_any;
        length = sizeof(sockaddr_in6);
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        v4->sin_addr.s_addr = htonl(INADDR_ANY);
        length = sizeof(sockaddr_in);
    }
    // Room for a burst of phones and crowds alike before we accept them.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        ::listen(fd, kListenBacklog) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// The next connection in the backlog, non-blocking, or -1 with errno set
// (EAGAIN when none waits). One the peer gave up on before we took it is
// passed over.
int acceptNext(int listenFd, sockaddr_storage& peer) {
    for (;;) {
        socklen_t length = sizeof peer;
        const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0 || (errno != EINTR && errno != ECONNABORTED))
            return fd;
    }
}

Port boundPortOf(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}
} // namespace

PairingListener::PairingListener(PairingListenerInputs inputs, QObject* parent)
    : QObject(parent)
    , m_inputs(std::move(inputs))
    , m_maxConnections(m_inputs.maxConnections > 0 ? m_inputs.maxConnections
                                                   : connectionLimitFor(openFileLimit()))
    , m_events(SocketEvents::forThisThread())
    , m_statusQueue(new StatusRequestQueue(m_inputs.diagnostics, this))
    , m_closedReport(new ClosedConnectionsReport(this))
    , m_trimTimer(new QTimer(this)) {
    m_trimTimer->setSingleShot(true);
    m_trimTimer->setInterval(kTrimDelayMs);
    connect(m_trimTimer, &QTimer::timeout, this, [this] {
        m_acceptedSinceTrim = 0;
        HeapTrim::releaseFreePages();
    });
}

PairingListener::~PairingListener() {
    stop();
    // They go with us, as children; nothing they say may reach us now.
    const QList<PairingConnection*> open = std::exchange(m_connections, {});
    for (PairingConnection* connection : open) {
        connection->disconnect(this);
        connection->onRequest = nullptr;
        connection->cancel();
    }
}

void PairingListener::start(Port port) {
    m_port = port;
    m_statusQueue->setPairingPort(port);
    const int fd = listenOnEveryAddress(port);
    if (fd < 0) {
        m_startError = errno;
        Console::writeLine(PairingTexts::startFailed(m_startError));
        return;
    }
    m_startError = 0;
    closeListeningSocket();
    m_listenFd = fd;
    m_boundPort = boundPortOf(fd);
    m_listenKey = m_events->watch(fd, EPOLLIN, this);
    m_acceptPaused = false;

    if (m_inputs.advertiseService) {
        // Set up through a plain pointer: the guarded member may read as
        // null after any call, as far as the compiler can tell.
        ServiceAdvertiser* const advertiser = createServiceAdvertiser(this);
        retire(std::exchange(m_advertiser, advertiser));
        connect(advertiser, &ServiceAdvertiser::stateChanged, this,
                [](const QString& state) { Console::writeLine(PairingTexts::state(state)); });
        connect(advertiser, &ServiceAdvertiser::advertising, this,
                [](const QString& name) { Console::writeLine(PairingTexts::advertising(name)); });
        advertiser->publish(QStringLiteral("TarvikMac-") + getShortHostName(),
                            QLatin1String(kServiceType), port);
    }
    Console::writeLine(PairingTexts::started(port));
    // The socket accepts as soon as listen() has returned.
    Console::writeLine(PairingTexts::stateReady());
}

void PairingListener::stop() {
    if (ServiceAdvertiser* advertiser = std::exchange(m_advertiser, nullptr)) {
        advertiser->withdraw();
        retire(advertiser);
    }
    if (m_listenFd >= 0) {
        // Those whose request has come are answered, not reset: the
        // backlog is taken in before the socket closes.
        acceptPending(std::numeric_limits<int>::max(), Backlog::whole);
        closeListeningSocket();
        Console::writeLine(PairingTexts::stateCancelled());
        const QList<PairingConnection*> held = m_connections;
        for (PairingConnection* connection : held) {
            if (m_connections.contains(connection))
                connection->settle();
        }
    }
    m_closedReport->flush();
}

void PairingListener::closeListeningSocket() {
    if (m_listenFd < 0)
        return;
    m_events->forget(std::exchange(m_listenKey, 0));
    ::close(std::exchange(m_listenFd, -1));
    m_boundPort = 0;
}

Port PairingListener::boundPort() const {
    return m_boundPort;
}

bool PairingListener::isListening() const {
    return m_listenFd >= 0;
}

int PairingListener::statusRunsStarted() const {
    return m_statusQueue->runsStarted();
}

bool PairingListener::hasWorkInHand() const {
    // A status request waits for its run in a connection held.
    return !m_connections.isEmpty();
}

void PairingListener::socketReady(std::uint32_t) {
    acceptPending(kAcceptsPerPass);
}

void PairingListener::setAccepting(bool accepting) {
    if (m_listenFd < 0 || m_acceptPaused == !accepting)
        return;
    m_acceptPaused = !accepting;
    m_events->change(m_listenKey, m_listenFd, accepting ? std::uint32_t(EPOLLIN) : 0U);
}

void PairingListener::acceptPending(int atMost, Backlog backlog) {
    const bool withinLimit = backlog == Backlog::withinLimit;
    for (int taken = 0; taken < atMost && m_listenFd >= 0; ++taken) {
        if (withinLimit && !mayTakeAnother(taken))
            return;
        sockaddr_storage peer{};
        const int fd = acceptNext(m_listenFd, peer);
        if (fd < 0) {
            if (withinLimit && errno != EAGAIN && errno != EWOULDBLOCK)
                acceptFailed();
            return;
        }
        adopt(fd, peer);
    }
}

bool PairingListener::mayTakeAnother(int taken) {
    if (m_acceptPaused)
        return false;
    if (m_connections.size() < m_maxConnections)
        return true;
    // Only the first turn knows that someone waits (the socket was
    // readable); later ones leave it to the next pass, which comes while
    // the backlog is not empty.
    if (taken > 0)
        return false;
    if (makeRoom())
        return true;
    // Every connection holds a whole request: newcomers wait in the
    // backlog until one of them has been answered.
    setAccepting(false);
    return false;
}

void PairingListener::adopt(int fd, const sockaddr_storage& peer) {
    ++m_acceptedSinceTrim;
    m_trimTimer->stop();
    auto* connection = new PairingConnection(fd, peer, m_events, kRequestTimeoutMs, this);
    m_connections.append(connection);
    connect(connection, &PairingConnection::finished, this, &PairingListener::connectionFinished);
    connect(connection, &PairingConnection::timedOut, m_closedReport,
            &ClosedConnectionsReport::noteIdle);
    connection->onRequest = [this](PairingConnection* from, const QString& text) {
        handleRequest(from, text);
    };
    // Most requests are there already: read, routed and often answered now.
    connection->begin();
}

bool PairingListener::makeRoom() {
    // The oldest first: a phone sends its request at once, so the one that
    // has waited longest without a whole request is the likeliest squatter.
    // One whose bytes are still on their way in is spared: in a burst of
    // phones each would otherwise close another before it is read.
    const auto oldest = std::find_if(
        m_connections.cbegin(), m_connections.cend(), [](const PairingConnection* held) {
            return !held->hasDeliveredRequest() && !held->hasUnreadBytes();
        });
    if (oldest == m_connections.cend())
        return false;
    m_closedReport->noteMadeRoom();
    (*oldest)->cancel(); // leaves the list through finished()
    return true;
}

void PairingListener::connectionFinished(PairingConnection* connection) {
    // Searched from the newest end: most connections are short.
    const qsizetype index = m_connections.lastIndexOf(connection);
    if (index >= 0)
        m_connections.removeAt(index);
    // It may be inside its own call still.
    connection->deleteLater();
    // Accepting goes on from the event loop, never inside another
    // connection's answer.
    setAccepting(true);
    if (m_connections.isEmpty() && m_acceptedSinceTrim >= kTrimAfterConnections)
        m_trimTimer->start();
    if (!isListening() && !hasWorkInHand())
        emit workDone();
}

void PairingListener::acceptFailed() {
    // Out of descriptors, for example: a moment later there may be room.
    setAccepting(false);
    QTimer::singleShot(kAcceptRetryMs, this, [this] { setAccepting(true); });
}

void PairingListener::handleRequest(PairingConnection* connection, const QString& text) {
    PairingSnapshot snapshot;
    if (m_inputs.pairingState)
        snapshot = m_inputs.pairingState(connection->sourceAddress());
    const RequestPlan plan = planRequest(text, snapshot);
    switch (plan.route) {
    case RequestRoute::status:
        qCDebug(pairingLog) << "Status request from" << connection->peerDescription();
        handleStatusRequest(connection);
        return;
    case RequestRoute::pairing:
        qCDebug(pairingLog) << "Pairing request from" << connection->peerDescription()
                            << (plan.decision.accepted ? "accepted" : "refused");
        handlePairingDecision(connection, plan.decision);
        return;
    case RequestRoute::notFound:
        qCDebug(pairingLog) << "Unknown request from" << connection->peerDescription();
        connection->respond(plan.decision.response);
        return;
    }
}

void PairingListener::handleStatusRequest(PairingConnection* connection) {
    m_statusQueue->enqueue(connection);
}

void PairingListener::handlePairingDecision(PairingConnection* connection,
                                            const PairingDecision& decision) {
    if (!decision.accepted) {
        if (decision.consoleLine)
            Console::writeLine(*decision.consoleLine);
        // Answered before the lock-out may stop us.
        const QString source = connection->sourceAddress();
        connection->respond(decision.response);
        if (decision.wrongCode)
            emit wrongCodeOffered(source);
        return;
    }
    // Storing the key drops this listener (later) on success.
    const QPointer<PairingListener> self(this);
    if (!m_keyOffers || !m_keyOffers->storeOfferedKey(*decision.accepted)) {
        connection->respond(
            textResponse(PairingTexts::internalError(), PairingTexts::bodyKeyNotSaved()));
        return;
    }
    if (decision.consoleLine)
        Console::writeLine(*decision.consoleLine);
    if (self)
        emit paired(*decision.accepted);
    connection->respond(decision.response);
}
