#pragma once

#include "app/cli/ControlClient.h"
#include "app/control/ControlEndpoint.h"
#include "app/control/ControlServer.h"
#include "platform/InstanceLock.h"
#include "platform/UnixSignals.h"

#include <QObject>
#include <QTimer>

#include <QDeadlineTimer>
#include <memory>
#include <optional>

// The outcome of a start of the program: either it owns the control socket
// now, or another TarvikMac of this user runs and was handed over to. A
// second supervisor must never start: its orphan clean-up would end the
// first one's etserver.
struct InstanceClaim {
    // interrupted: a signal asked the start to end; nothing is printed.
    enum class Outcome { owner, handedOver, failed, interrupted };
    Outcome outcome = Outcome::failed;
    // For handedOver and failed: the line to print.
    QString message;
    // For owner: held for the life of the program.
    std::unique_ptr<InstanceLock> lock;
    std::unique_ptr<ControlServer> server;
};

// Finds the running program and hands over to it ("activate"), or takes the
// instance lock, clears a stale socket and listens. A program that holds
// the lock may still be starting up: it is asked again every 100 ms from
// the event loop, for up to `timeoutMs`, while the thread serves others.
// Its answer is awaited on the event loop too, never past the limit: a
// holder that takes the connection and says nothing ends the claim there.
class InstanceClaimer : public QObject {
    Q_OBJECT
public:
    static constexpr int kClaimTimeoutMs = 15'000;

    explicit InstanceClaimer(ControlEndpoint endpoint, int timeoutMs = kClaimTimeoutMs,
                             QObject* parent = nullptr);
    // The first attempt, now; finished() at once when it decides.
    void start();
    bool isFinished() const { return m_finished; }
    // The outcome, once finished.
    InstanceClaim takeClaim() { return std::move(m_claim); }
    // Ends an unfinished claim as interrupted.
    void interrupt();

signals:
    void finished();

private:
    void attempt();
    // The running program's reply to "activate"; nothing when it gave none.
    void answered(const std::optional<ControlMessage>& reply);
    // Nobody handed over to: the lock decides who may serve the socket.
    void claimLock();
    // Stops listening to the asking connection and lets it go.
    void dropAsking();
    void finish();

    ControlEndpoint m_endpoint;
    int m_timeoutMs;
    QDeadlineTimer m_deadline;
    QTimer m_retry;
    QTimer m_answerWait;
    std::unique_ptr<ControlClient> m_asking;
    std::unique_ptr<InstanceLock> m_lock;
    InstanceClaim m_claim;
    bool m_finished = false;
};

// The same for the start of the program, before its event loop runs: the
// claimer on a loop of its own. `unixSignals` asking to end meanwhile interrupt
// the claim: the program's quit would not reach a loop that is not its own.
InstanceClaim claimInstance(const ControlEndpoint& endpoint, UnixSignals& unixSignals);

// For a start that did not become the owner: prints the claim's line and
// gives the exit status. Nothing for the owner, which goes on.
std::optional<int> exitUnlessOwner(const InstanceClaim& claim);
