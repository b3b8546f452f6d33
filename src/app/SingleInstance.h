#pragma once

#include "app/control/ControlEndpoint.h"
#include "app/control/ControlServer.h"
#include "platform/InstanceLock.h"

#include <memory>
#include <optional>

// The outcome of a start of the program: either it owns the control socket
// now, or another TarvikMac of this user runs and was handed over to. A
// second supervisor must never start: its orphan clean-up would end the
// first one's etserver.
struct InstanceClaim {
    enum class Outcome { owner, handedOver, failed };
    Outcome outcome = Outcome::failed;
    // For handedOver and failed: the line to print.
    QString message;
    // For owner: held for the life of the program.
    std::unique_ptr<InstanceLock> lock;
    std::unique_ptr<ControlServer> server;
};

// Finds the running program and hands over to it ("activate"), or takes the
// instance lock, clears a stale socket and listens. Waits a few seconds
// for a program that is still starting up.
InstanceClaim claimInstance(const ControlEndpoint& endpoint);

// For a start that did not become the owner: prints the claim's line and
// gives the exit status. Nothing for the owner, which goes on.
std::optional<int> exitUnlessOwner(const InstanceClaim& claim);
