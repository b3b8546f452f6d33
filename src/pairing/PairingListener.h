#pragma once

#include "diagnostics/DiagnosticInputs.h"
#include "pairing/KeyOffer.h"
#include "pairing/KeyOfferHandler.h"
#include "pairing/PairingDefaults.h"
#include "pairing/PairingProtocol.h"
#include "platform/Port.h"
#include "platform/SocketEvents.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <sys/socket.h>

class ClosedConnectionsReport;
class QTimer;
class PairingConnection;
class ServiceAdvertiser;
class StatusRequestQueue;

// What the listener reads for each request; it knows no supervisor.
struct PairingListenerInputs {
    // Pairing mode and the code, read afresh for every pairing request
    // from the given source address. Empty, or a snapshot without a
    // supervisor, means nobody is there.
    std::function<PairingSnapshot(const QString& source)> pairingState;
    // What the status report's checks look at.
    DiagnosticInputs diagnostics;
    // Whether the listener announces itself over DNS-SD.
    bool advertiseService = true;
    // Connections held at once; 0 sizes it from the open-file limit.
    int maxConnections = 0;
};

// The phone's front door: a TCP listener for the pairing and status
// protocol, announced over DNS-SD while it runs. Reads what it needs
// through its inputs and reports what happened through its signals.
// The listening socket and every connection sit in one epoll set, so the
// event loop watches a single descriptor however many peers are held.
class PairingListener : public QObject, private SocketEvents::Handler {
    Q_OBJECT
public:
    // A connection must deliver its request within this time.
    static constexpr int kRequestTimeoutMs = ::kRequestTimeoutMs;

    explicit PairingListener(PairingListenerInputs inputs, QObject* parent = nullptr);
    // Stops and closes every connection it holds, answered or not: an owner
    // that wants the answers in hand to go out waits for workDone().
    ~PairingListener() override;

    // Listens on every local address, IPv4 and IPv6, and announces the
    // service when the inputs ask for it. A failure is logged, and kept
    // as startError().
    void start(Port port);
    // Stops listening and withdraws the announcement. Requests that have
    // already arrived whole, on connections held or still waiting to be
    // accepted, are answered (as things stand now: a pairing request finds
    // pairing over); the connections without one are closed.
    void stop();

    // The port given to start(), reported to the phone as pairingPort.
    Port port() const { return m_port; }
    // The port actually bound (differs from port() when that was 0); 0 when
    // not listening.
    Port boundPort() const;
    bool isListening() const;
    // Why the last start() could not listen: its errno; 0 when it listens
    // or was never started.
    int startError() const { return m_startError; }
    // Connections accepted and not yet closed.
    int connectionsInProgress() const { return int(m_connections.size()); }
    // Connections held at once. A new one beyond it closes the oldest that
    // has not sent a whole request; when every one has, newcomers wait in
    // the listen backlog until one is answered.
    int maxConnections() const { return m_maxConnections; }
    // Runs of the checks started for status requests.
    int statusRunsStarted() const;
    // Connections are held: some may still wait for their answer.
    bool hasWorkInHand() const;

    // Who stores the keys that accepted requests offer; it must outlive
    // this listener or be replaced by null first. Without one, no key is
    // stored and the phone is told so.
    void setKeyOfferHandler(KeyOfferHandler* handler) { m_keyOffers = handler; }

signals:
    // The offered key was stored; the phone is answered right after.
    void paired(const KeyOffer& result);
    // A pairing request from `source` with a missing or wrong code while
    // pairing mode was on, emitted once it has been answered.
    void wrongCodeOffered(const QString& source);
    // Stopped, and the last connection is over: nothing is left to
    // answer. Emitted from inside a connection's call; delete later, not
    // at once.
    void workDone();

private:
    void socketReady(std::uint32_t events) override;
    // The one accept loop: takes up to `atMost` connections that wait in the
    // backlog. Within the limit, while accepting is on and there is room
    // (made by closing a squatter if need be); `whole` takes every one,
    // room or not, as the listener closes.
    enum class Backlog { withinLimit, whole };
    void acceptPending(int atMost, Backlog backlog = Backlog::withinLimit);
    // Within the limit, whether the turn `taken` may take one more.
    bool mayTakeAnother(int taken);
    void adopt(int fd, const sockaddr_storage& peer);
    void setAccepting(bool accepting);
    void closeListeningSocket();
    // Closes the oldest connection without a whole request; false if none.
    bool makeRoom();
    void connectionFinished(PairingConnection* connection);
    void acceptFailed();
    void handleRequest(PairingConnection* connection, const QString& text);
    void handleStatusRequest(PairingConnection* connection);
    void handlePairingDecision(PairingConnection* connection, const PairingDecision& decision);

    PairingListenerInputs m_inputs;
    KeyOfferHandler* m_keyOffers = nullptr;
    Port m_port = kPairingPort;
    int m_maxConnections = 0;
    std::shared_ptr<SocketEvents> m_events;
    int m_listenFd = -1;
    std::uint64_t m_listenKey = 0;
    Port m_boundPort = 0;
    QPointer<ServiceAdvertiser> m_advertiser;
    // In the order they were accepted, oldest first; children, each
    // deleted from the event loop once it has finished.
    QList<PairingConnection*> m_connections;
    StatusRequestQueue* m_statusQueue;
    ClosedConnectionsReport* m_closedReport;
    bool m_acceptPaused = false;
    int m_startError = 0;
    // Connections taken since the heap was last trimmed.
    int m_acceptedSinceTrim = 0;
    QTimer* m_trimTimer;
};
