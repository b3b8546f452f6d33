#pragma once

#include "app/SingleInstance.h"
#include "core/AppConfig.h"
#include "platform/UnixSignals.h"

#include <optional>

class QCoreApplication;
class ServerManager;

// The start the headless and the desktop program share: SIGINT, SIGTERM
// and SIGHUP end the event loop, and this user's one instance is claimed.
// Held for the life of the program.
class ProgramInstance {
public:
    // The signals are watched before the claim: one that comes during the
    // claim ends it (the start then exits 0, quietly); one that comes during
    // a long start after it is handled once the event loop runs.
    ProgramInstance(QCoreApplication& app, const AppConfig& config);

    // For a start that did not become the owner: its line printed, the exit
    // status. Nothing for the owner, which goes on.
    std::optional<int> exitUnlessOwner() const { return ::exitUnlessOwner(m_claim); }
    // The owner's control socket.
    ControlServer& control() const { return *m_claim.server; }
    // The control socket answers for `manager` from now on, and its "quit"
    // ends the event loop.
    void serve(ServerManager& manager);

private:
    QCoreApplication& m_app;
    UnixSignals m_signals;
    InstanceClaim m_claim;
};
