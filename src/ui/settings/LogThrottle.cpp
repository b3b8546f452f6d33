#include "ui/settings/LogThrottle.h"

#include "server/ServerManager.h"

LogThrottle::LogThrottle(QObject* parent)
    : QObject(parent) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &LogThrottle::timeUp);
}

void LogThrottle::setSource(ServerManager* source) {
    if (source == m_source)
        return;
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (m_source)
        connect(m_source, &ServerManager::logsChanged, this, &LogThrottle::sourceChangedLogs);
    take();
    emit sourceChanged();
}

void LogThrottle::setActive(bool active) {
    if (active == m_active)
        return;
    m_active = active;
    m_timer.stop();
    m_changedMeanwhile = false;
    take();
    emit activeChanged();
}

void LogThrottle::sourceChangedLogs() {
    if (!m_active)
        return;
    // A cleared log shows at once: the user just asked for it.
    const ServerManager* const source = m_source.data();
    if (m_timer.isActive() && !(source && source->logs().isEmpty())) {
        m_changedMeanwhile = true;
        return;
    }
    take();
    m_timer.start();
}

void LogThrottle::timeUp() {
    if (!m_changedMeanwhile)
        return;
    m_changedMeanwhile = false;
    take();
    m_timer.start();
}

void LogThrottle::take() {
    const ServerManager* const source = m_source.data();
    const QString next = m_active && source ? source->logs() : QString();
    if (next == m_logs)
        return;
    m_logs = next;
    emit logsChanged();
}
