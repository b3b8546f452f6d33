#include "pairing/StatusRequestQueue.h"

#include "diagnostics/DiagnosticEngine.h"
#include "diagnostics/StatusReport.h"
#include "pairing/PairingConnection.h"
#include "pairing/PairingLogging.h"
#include "pairing/PairingProtocol.h"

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
    // One report, built and encoded once, for everyone who waited for it.
    const QByteArray response =
        httpStatusResponse(encodeStatusResponse(engine->buildStatusResponse(m_pairingPort)));
    // Emitted from inside the probe's signal: deleted once that returns.
    engine->deleteLater();
    const QList<QPointer<PairingConnection>> answered = std::exchange(m_current, {});
    m_current = std::exchange(m_next, {});
    for (const QPointer<PairingConnection>& connection : answered) {
        if (connection)
            connection->respond(response);
    }
    if (!m_current.isEmpty())
        startRun();
    else if (m_released)
        deleteLater();
}
