#pragma once

#include "pairing/RequestAssembler.h"
#include "platform/SocketEvents.h"

#include <QBasicTimer>
#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <sys/socket.h>

// One accepted connection: gathers its single request, hands it on once,
// writes one response and closes. The socket is a bare descriptor watched
// through the listener's epoll set, and only while we wait for it: a
// request that is there at once is read and answered without ever being
// watched. Its listener owns it, and deletes it from the event loop once
// it has finished, never under a call of its own.
// Silent on the console until its request (or its end) has come: one
// closed for room or for idling is only counted by the listener.
class PairingConnection : public QObject, private SocketEvents::Handler {
    Q_OBJECT
public:
    // Takes ownership of the connected, non-blocking descriptor `fd` from
    // `peer`. The request must arrive within `requestTimeoutMs`, or the
    // connection is closed without an answer.
    PairingConnection(int fd, const sockaddr_storage& peer, std::shared_ptr<SocketEvents> events,
                      int requestTimeoutMs, QObject* parent = nullptr);
    ~PairingConnection() override;

    // Called once with the decoded request text.
    std::function<void(PairingConnection* connection, const QString& text)> onRequest;

    // Reads what has arrived; a whole request is handed on, else the
    // connection waits for the rest. Called once, right after accepting.
    void begin();
    // For a listener that goes: a request that has arrived whole (or that
    // the peer ended) is still handed on; anything else is closed.
    void settle();

    // The peer's address as the console shows it.
    QString peerDescription() const;
    // The peer's address alone, an IPv4 one in its own form even when it
    // came over the dual-stack socket.
    QString sourceAddress() const;
    // True once the request has been handed on (the answer may be pending).
    bool hasDeliveredRequest() const { return m_delivered; }
    // Bytes have arrived that we have not read yet: the request may be
    // whole already.
    bool hasUnreadBytes() const;

    // Writes `response` and closes once it has been sent. Later calls do nothing.
    void respond(const QByteArray& response);
    // Closes at once, without an answer.
    void cancel();

signals:
    // No whole request within the time limit; the connection closes next.
    void timedOut(PairingConnection* connection);
    // Emitted once, when the connection is over for whatever reason.
    void finished(PairingConnection* connection);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void socketReady(std::uint32_t events) override;
    // Writes the connection's opening console lines, once.
    void announce();
    void readAvailable();
    void peerClosed();
    void deliver();
    // Watches the socket for `events`, or stops watching it for 0.
    void watchFor(std::uint32_t events);
    // Writes what the kernel takes now; *blocked tells whether the rest
    // waits for room.
    qsizetype sendDirectly(const QByteArray& response, bool* blocked);
    void sendRest();
    // Ends the answer: our side is shut, then the connection closes.
    void closeAnswered();
    void finish();

    int m_fd;
    sockaddr_storage m_peer;
    std::shared_ptr<SocketEvents> m_events;
    std::uint64_t m_watchKey = 0;
    std::uint32_t m_watching = 0;
    QBasicTimer m_timeout;
    int m_timeoutMs;
    QByteArray m_unsent;
    RequestAssembler m_request;
    // The last read took all the kernel held.
    bool m_drained = false;
    bool m_announced = false;
    bool m_delivered = false;
    bool m_responded = false;
    bool m_finished = false;
};
