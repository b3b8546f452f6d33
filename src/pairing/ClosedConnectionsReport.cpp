#include "pairing/ClosedConnectionsReport.h"

#include "pairing/PairingTexts.h"
#include "platform/Console.h"

ClosedConnectionsReport::ClosedConnectionsReport(QObject* parent)
    : QObject(parent) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &ClosedConnectionsReport::flush);
}

ClosedConnectionsReport::~ClosedConnectionsReport() {
    flush();
}

void ClosedConnectionsReport::noteMadeRoom() {
    ++m_madeRoom;
    noted();
}

void ClosedConnectionsReport::noteIdle() {
    ++m_idle;
    noted();
}

void ClosedConnectionsReport::noted() {
    // The first count after a report starts the interval; the line comes
    // at its end with everything counted meanwhile.
    if (!m_timer.isActive())
        m_timer.start();
}

void ClosedConnectionsReport::flush() {
    m_timer.stop();
    if (m_madeRoom == 0 && m_idle == 0)
        return;
    Console::writeLine(PairingTexts::closedWithoutRequest(m_madeRoom, m_idle));
    m_madeRoom = 0;
    m_idle = 0;
}
