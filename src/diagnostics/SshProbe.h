#pragma once

#include "diagnostics/ResumeTracker.h"
#include "platform/Port.h"

#include <QObject>
#include <QString>

class TcpConnectAttempt;
class QTimer;

// Tells whether something accepts TCP connections at address:port within a
// time limit: the local SSH daemon test. Answers exactly once through
// finished(); whichever of connected, failed and timed out comes first
// decides, and later events do nothing. Never blocks the main thread, and
// never answers from inside start().
class SshProbe : public QObject {
    Q_OBJECT
public:
    SshProbe(QString host, Port port, int timeoutMs, QObject* parent = nullptr);

    // Starts the attempt and the timer; a second call does nothing.
    void start();

signals:
    // `reachable` is true when the connection was established in time.
    void finished(bool reachable);

private:
    void answer(bool reachable);

    QString m_host;
    Port m_port;
    int m_timeoutMs;
    TcpConnectAttempt* m_attempt = nullptr;
    QTimer* m_timer = nullptr;
    ResumeTracker m_tracker;
    bool m_isStarting = false;
};
