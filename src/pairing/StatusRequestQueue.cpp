#include "pairing/StatusRequestQueue.h"

#include "diagnostics/DiagnosticEngine.h"
#include "pairing/PairingConnection.h"
#include "pairing/PairingLogging.h"
#include "pairing/PairingProtocol.h"
#include "platform/Console.h"
#include "platform/SocketEvents.h"

#include <utility>

StatusRequestQueue::StatusRequestQueue(DiagnosticInputs inputs, QObject* parent)
    : QObject(parent)
    , m_inputs(std::move(inputs))
    , m_events(SocketEvents::forThisThread()) {}

void StatusRequestQueue::enqueue(PairingConnection* connection) {
    if (m_engine) {
        m_next.append(connection);
        return;
    }
    m_current.append(connection);
    startRunsAfterPass();
}

void StatusRequestQueue::startRunsAfterPass() {
    if (m_isWaitingForPass)
        return;
    m_isWaitingForPass = true;
    m_events->whenBatchEnds(this, [this] {
        m_isWaitingForPass = false;
        startRuns();
    });
}

void StatusRequestQueue::startRuns() {
    if (m_isStartingRuns)
        return;
    m_isStartingRuns = true;
    while (!m_current.isEmpty() && !m_engine)
        startRun();
    m_isStartingRuns = false;
}

void StatusRequestQueue::startRun() {
    // A fresh engine for every run: nothing is kept from one to the next.
    auto* engine = new DiagnosticEngine(m_inputs, this);
    m_engine = engine;
    ++m_runsStarted;
    qCDebug(pairingLog) << "Status run" << m_runsStarted << "for" << m_current.size()
                        << "request(s)";
    connect(engine, &DiagnosticEngine::finished, this, &StatusRequestQueue::runFinished);
    // Answered inside this call when the probe's answer is known at once
    // (a local daemon's is): the request is answered in the pass of the
    // event loop that read it.
    engine->runAllChecks(AnswerDelivery::atOnceWhenKnown);
    if (m_engine != engine)
        delete engine; // finished inside the call, which has now returned
}

void StatusRequestQueue::runFinished() {
    DiagnosticEngine* engine = m_engine.data();
    if (!engine)
        return;
    m_engine = nullptr;
    // Outside a start the run finished from inside the probe's signal:
    // its engine goes once that is over.
    if (!m_isStartingRuns)
        engine->deleteLater();
    // The answers' console lines go out in one write.
    const Console::Batch batch;
    // One report, built and encoded once, for everyone who waited for it.
    const QByteArray response = answerFor(engine->buildStatusResponse(m_pairingPort));
    const QList<QPointer<PairingConnection>> answered = std::exchange(m_current, {});
    m_current = std::exchange(m_next, {});
    for (const QPointer<PairingConnection>& connection : answered) {
        if (connection)
            connection->respond(response);
    }
    // An answer may have let a newcomer in whose request waits for a run.
    startRuns();
}

const QByteArray& StatusRequestQueue::answerFor(const StatusResponse& report) {
    if (report != m_lastReport) {
        m_lastAnswer = httpStatusResponse(encodeStatusResponse(report));
        m_lastReport = report;
    }
    return m_lastAnswer;
}
