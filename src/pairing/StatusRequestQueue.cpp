#include "pairing/StatusRequestQueue.h"

#include "diagnostics/DiagnosticEngine.h"
#include "diagnostics/StatusReport.h"
#include "pairing/PairingConnection.h"
#include "pairing/PairingLogging.h"
#include "pairing/PairingProtocol.h"
#include "platform/Console.h"

#include <utility>

StatusRequestQueue::StatusRequestQueue(DiagnosticInputs inputs, QObject* parent)
    : QObject(parent)
    , m_inputs(std::move(inputs)) {}

void StatusRequestQueue::enqueue(PairingConnection* connection) {
    if (m_engine) {
        m_next.append(connection);
        return;
    }
    m_current.append(connection);
    startRun();
}

void StatusRequestQueue::release() {
    m_released = true;
    if (!m_engine)
        deleteLater();
}

void StatusRequestQueue::startRun() {
    // The last run's engine goes now, outside the signal it finished in.
    delete m_finishedEngine.data();
    // A fresh engine for every run: nothing is kept from one to the next.
    auto* engine = new DiagnosticEngine(m_inputs, this);
    m_engine = engine;
    ++m_runsStarted;
    qCDebug(pairingLog) << "Status run" << m_runsStarted << "for" << m_current.size()
                        << "request(s)";
    connect(engine, &DiagnosticEngine::finished, this, &StatusRequestQueue::runFinished);
    engine->runAllChecks();
}

void StatusRequestQueue::runFinished() {
    DiagnosticEngine* engine = m_engine.data();
    if (!engine)
        return;
    m_engine = nullptr;
    // The answers' console lines go out in one write.
    const Console::Batch batch;
    // One report, built and encoded once, for everyone who waited for it.
    const QByteArray response =
        httpStatusResponse(encodeStatusResponse(engine->buildStatusResponse(m_pairingPort)));
    // Emitted from inside the probe's signal: kept until the next run, or
    // until we go.
    m_finishedEngine = engine;
    const QList<QPointer<PairingConnection>> answered = std::exchange(m_current, {});
    m_current = std::exchange(m_next, {});
    for (const QPointer<PairingConnection>& connection : answered) {
        if (connection)
            connection->respond(response);
    }
    // An answer may have let a newcomer in whose request started a run.
    if (!m_current.isEmpty() && !m_engine)
        startRun();
    else if (m_released)
        deleteLater();
}
