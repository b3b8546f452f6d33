#pragma once

#include <QObject>
#include <QTimer>

class QSocketNotifier;

// Ends one process without waiting on the caller's thread: SIGTERM at
// start(), SIGKILL once the grace runs out, finished() once the process is
// gone or, after SIGKILL, once its short wait is over. The exit is seen
// through a pidfd (or, where the kernel has none, by looking every few
// milliseconds), so the event loop goes on meanwhile.
class ProcessEnding : public QObject {
    Q_OBJECT
public:
    struct Timing {
        // How long SIGTERM is given before SIGKILL follows.
        int graceMs = 0;
        // How long to wait once SIGKILL is sent (0: not at all).
        int afterKillMs = 0;
    };

    ProcessEnding(qint32 pid, Timing timing, QObject* parent = nullptr);
    ~ProcessEnding() override;

    qint32 pid() const { return m_pid; }
    // Sends SIGTERM; finished() comes later, also for a process already gone.
    void start();
    // The caller saw the exit itself (a parent's QProcess::finished).
    void processEnded();
    bool isFinished() const { return m_finished; }
    bool killed() const { return m_killed; }

signals:
    // Just before SIGKILL, to say why it comes.
    void killing();
    // Once, after start(): `killed` when SIGKILL was needed.
    void finished(bool killed);

private:
    void check();
    void graceOver();
    void finish();

    qint32 m_pid = 0;
    Timing m_timing;
    int m_pidfd = -1;
    QSocketNotifier* m_exitNotifier = nullptr;
    QTimer m_deadline;
    QTimer m_poll;
    bool m_killed = false;
    bool m_finished = false;
};
