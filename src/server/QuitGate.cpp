#include "server/QuitGate.h"

#include "server/ServerManager.h"

#include <QCoreApplication>
#include <QEvent>

QuitGate::QuitGate(ServerManager& manager, QObject* application)
    : m_manager(manager)
    , m_application(application) {
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, &QuitGate::release);
    connect(&m_manager, &ServerManager::quitStopFinished, this, &QuitGate::release);
    application->installEventFilter(this);
}

QuitGate::~QuitGate() {
    if (m_application)
        m_application->removeEventFilter(this);
}

bool QuitGate::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_application || event->type() != QEvent::Quit || m_released ||
        m_manager.isQuitStopFinished())
        return false;
    if (!m_limit.isActive()) {
        m_limit.start(kMaxWaitMs);
        m_manager.stopServerForQuit();
    }
    // Asked again meanwhile (a second Ctrl-C): still the same stop.
    return true;
}

void QuitGate::release() {
    if (m_released || !m_limit.isActive())
        return;
    m_released = true;
    m_limit.stop();
    // From the event loop: the stop may end inside the filter itself.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                              Qt::QueuedConnection);
}
