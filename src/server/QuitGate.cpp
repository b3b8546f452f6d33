#include "server/QuitGate.h"

#include "server/ServerManager.h"

#include <QCoreApplication>
#include <QEvent>

#include <utility>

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
    if (!std::exchange(m_holding, true)) {
        m_limit.start(kMaxWaitMs);
        m_manager.stopServerForQuit();
    }
    // Asked again meanwhile (a second Ctrl-C): still the same stop.
    return true;
}

void QuitGate::release() {
    // Only a quit held back is let go: a stop for quit that ended without
    // one (a test's, say) quits nothing.
    if (m_released || !m_holding)
        return;
    m_released = true;
    m_limit.stop();
    // From the event loop: the stop may end inside the filter itself.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                              Qt::QueuedConnection);
}
