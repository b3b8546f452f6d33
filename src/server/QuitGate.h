#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QEvent;
class ServerManager;

// Holds the application's quit until the server's stop for quit is over,
// so no server outlives the program and no wait blocks the event loop:
// every quit (the tray's, a signal's, the control command's) arrives as
// QEvent::Quit, which is kept back while the stop runs and sent again at
// its end, or once kMaxWaitMs have passed.
class QuitGate : public QObject {
    Q_OBJECT
public:
    // The stop's own limits (a second's grace, SIGKILL, half a second for
    // the pid file's server) with room to spare.
    static constexpr int kMaxWaitMs = 3000;

    QuitGate(ServerManager& manager, QObject* application);
    ~QuitGate() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void release();

    ServerManager& m_manager;
    QPointer<QObject> m_application;
    QTimer m_limit;
    // A quit is held back; it is let go once, at the stop's end or the limit.
    bool m_holding = false;
    bool m_released = false;
};
