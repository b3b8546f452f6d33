#pragma once

#include "diagnostics/DiagnosticInputs.h"
#include "diagnostics/StatusReport.h"
#include "platform/Port.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class DiagnosticEngine;
class PairingConnection;
class SocketEvents;

// Answers status requests from runs of the checks, one run at a time.
// Requests read in the same pass of the event loop share one run, started
// when the pass has been read, and those that arrive while a run is under
// way share the next one: every answer comes from checks that started
// after its request arrived, and a crowd of requests costs one probe per
// pass instead of one each.
class StatusRequestQueue : public QObject {
    Q_OBJECT
public:
    explicit StatusRequestQueue(DiagnosticInputs inputs, QObject* parent = nullptr);

    // The port the report gives the phone as pairingPort.
    void setPairingPort(Port port) { m_pairingPort = port; }
    // `connection` gets the report of a run that starts after this call:
    // once the current pass of socket events is over, or at once outside one.
    void enqueue(PairingConnection* connection);

    // Runs started so far.
    int runsStarted() const { return m_runsStarted; }
    // Requests not yet answered.
    qsizetype waiting() const { return m_current.size() + m_next.size(); }

private:
    // Starts runs while requests wait and none is under way. A run whose
    // answer is known at once finishes inside its start; the next one is
    // started here, never from inside that run.
    void startRuns();
    // Starts the runs once the pass that is reading requests is over.
    void startRunsAfterPass();
    void startRun();
    void runFinished();
    // The HTTP answer for `report`: the last one's bytes when it says the
    // same, which it does for as long as nothing on this machine changes.
    const QByteArray& answerFor(const StatusResponse& report);

    DiagnosticInputs m_inputs;
    Port m_pairingPort = 0;
    QPointer<DiagnosticEngine> m_engine;
    // Answered by the run under way, or by the next one when none is.
    QList<QPointer<PairingConnection>> m_current;
    // Arrived after it started: answered by the next one.
    QList<QPointer<PairingConnection>> m_next;
    int m_runsStarted = 0;
    bool m_isStartingRuns = false;
    bool m_isWaitingForPass = false;
    std::shared_ptr<SocketEvents> m_events;
    // The last report and its HTTP answer, encoded once.
    std::optional<StatusResponse> m_lastReport;
    QByteArray m_lastAnswer;
};
