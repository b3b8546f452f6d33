#pragma once

#include "diagnostics/ResumeTracker.h"
#include "platform/Port.h"

#include <QObject>
#include <QString>

class TcpConnectAttempt;
class QTimer;

// When an answer that is known at once may be given.
enum class AnswerDelivery {
    // Always from the event loop, never from inside the call that asked.
    fromEventLoop,
    // From inside that call when it is known there: for a caller that is
    // ready for it and would rather not wait a pass of the event loop.
    atOnceWhenKnown,
};

// Tells whether something accepts TCP connections at address:port within a
// time limit: the local SSH daemon test. Answers exactly once through
// finished(); whichever of connected, failed and timed out comes first
// decides, and later events do nothing. Never blocks the main thread.
class SshProbe : public QObject {
    Q_OBJECT
public:
    SshProbe(QString host, Port port, int timeoutMs, QObject* parent = nullptr);

    // Starts the attempt, and the timer when the answer is not known at
    // once; a second call does nothing. With fromEventLoop, finished()
    // never comes from inside this call.
    void start(AnswerDelivery delivery = AnswerDelivery::fromEventLoop);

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
    AnswerDelivery m_delivery = AnswerDelivery::fromEventLoop;
    bool m_isStarting = false;
};
