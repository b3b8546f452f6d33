#pragma once

#include "diagnostics/DiagnosticCheck.h"
#include "diagnostics/DiagnosticInputs.h"
#include "diagnostics/SshProbe.h"
#include "diagnostics/StatusReport.h"
#include "platform/NetworkInterfaces.h"
#include "platform/Port.h"

#include <QObject>
#include <QPointer>

#include <optional>
#include <utility>

// Runs the six readiness checks for one status request. Lives on the main
// thread and never blocks it: the SSH probe waits asynchronously.
class DiagnosticEngine : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged FINAL)
public:
    // The probe target, its time limit, the home folder and the server's
    // state come from `inputs`.
    explicit DiagnosticEngine(DiagnosticInputs inputs, QObject* parent = nullptr);

    // One row per check, in report order.
    const QList<DiagnosticCheck>& checks() const { return m_checks; }
    bool isRunning() const { return m_isRunning; }

    // Moves every check to checking and starts all six at once; finished()
    // follows when every check has its final status. With fromEventLoop,
    // finished() always comes from the event loop, never from inside this
    // call, so connecting to it right after calling is safe; with
    // atOnceWhenKnown it comes from inside the call when the probe's answer
    // is known there. A call while a run is in progress does nothing (that
    // run's finished() still comes). finished() is emitted from inside the
    // probe's signal: drop the engine with deleteLater(), not delete, or
    // delete it once this call has returned.
    void runAllChecks(AnswerDelivery delivery = AnswerDelivery::fromEventLoop);
    // Runs one check; checkFinished() follows from the event loop, never
    // from inside this call. For a caller that paces the checks itself.
    void runCheck(CheckId check);
    // True when every critical check (all but "tailscale") has passed.
    bool allCriticalPassed() const;
    // The report of the current checks with fresh addresses and names.
    StatusResponse buildStatusResponse(Port pairingPort) const;

signals:
    void checksChanged();
    void isRunningChanged();
    void finished();
    // One check has its final status (in a full run and for runCheck).
    void checkFinished(CheckId check, const DiagnosticStatus& status);

private:
    // Takes the five checks that need no waiting; published with the probe's.
    void runLocalChecks();
    void startProbe(AnswerDelivery delivery);
    // The status of a check that finishes at once (all but the probe).
    DiagnosticStatus localStatus(CheckId check) const;
    // Sets the status of the check.
    void applyResult(CheckId check, const DiagnosticStatus& status);
    void setRunning(bool running);

    QList<DiagnosticCheck> m_checks;
    bool m_isRunning = false;
    int m_outstanding = 0;
    QPointer<SshProbe> m_probe;
    QList<QPair<CheckId, DiagnosticStatus>> m_localResults;
    // The interfaces and routes as the last run saw them.
    std::optional<NetworkSnapshot> m_network;
    DiagnosticInputs m_inputs;
};
