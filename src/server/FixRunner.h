#pragma once

#include "diagnostics/DiagnosticCheck.h"
#include "diagnostics/DiagnosticInputs.h"
#include "diagnostics/FixOffer.h"
#include "diagnostics/FixOutcome.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <functional>
#include <memory>

class ServerManager;

// Carries out the fixes that need the administrator's consent (a password
// prompt through the system's own agent). None is set where nobody can
// give it; such fixes are then refused with the commands to type.
class AdministratorFixes {
public:
    virtual ~AdministratorFixes() = default;
    // Whether this backend can carry out `id` at all.
    virtual bool handles(FixId id) const = 0;
    // Starts the fix; `done` is called exactly once, on the main thread,
    // and never before run() has returned. A password prompt the user
    // closes ends as FixOutcome::cancelled().
    virtual void run(const FixOffer& offer, std::function<void(const FixOutcome&)> done) = 0;
};

// Carries out one fix at a time, never blocking the main thread: file
// fixes on a worker thread, the server start through the manager, the
// administrator's fixes through their backend. Logs what it fixed, then
// runs the fix's check again and reports both.
class FixRunner : public QObject {
    Q_OBJECT

public:
    // `manager` (may be null: no program whose server could be started)
    // gives the inputs of the checks and starts the server; without one,
    // `inputs` are used.
    FixRunner(ServerManager* manager, DiagnosticInputs inputs, QObject* parent = nullptr);
    ~FixRunner() override;

    // Takes over the backend for the administrator's fixes.
    void setAdministratorFixes(std::unique_ptr<AdministratorFixes> backend);
    // Whether run() would try it (not refuse it at once).
    bool canRun(const FixOffer& offer) const;
    bool isBusy() const { return m_busy; }

    // Starts the fix. finished() follows, never before this returns; while
    // one runs, another is refused.
    void run(const FixOffer& offer);

signals:
    // How the fix ended, and the status of its check run again afterwards
    // (pending when the fix was not done: no check ran).
    void finished(const FixOffer& offer, const FixOutcome& outcome,
                  const DiagnosticStatus& checkAfter);
    // "[TarvikMac] Fixed: ..." lines, with their "\n".
    void logLine(const QString& line);

private:
    void runFileFix(const FixOffer& offer);
    void startServer(const FixOffer& offer);
    void conclude(const FixOffer& offer, const FixOutcome& outcome);
    void report(const FixOffer& offer, const FixOutcome& outcome, const DiagnosticStatus& after);
    DiagnosticInputs inputs() const;

    QPointer<ServerManager> m_manager;
    DiagnosticInputs m_inputs;
    std::unique_ptr<AdministratorFixes> m_administrator;
    // One worker, waited for on destruction, so a result is never posted
    // to a runner that is gone.
    QThreadPool m_worker;
    bool m_busy = false;
};
