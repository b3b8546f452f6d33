#pragma once

#include "core/AppConfig.h"
#include "platform/ProcessEnding.h"
#include "server/LogBuffer.h"
#include "server/StartFailure.h"

#include <QElapsedTimer>

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>

#include <optional>

class OutputPipe;

// The etserver child: launching it with its fixed command line, capturing
// its output, stopping it, the quit path and the removal of stray servers.
// Says what happened through signals; ServerManager turns them into its
// observable state and its log.
class EtserverSupervisor : public QObject {
    Q_OBJECT
public:
    // How long after a launch a caller waits before it calls the start
    // good: etserver reports a taken port at once, but dies seconds later.
    static constexpr int kStartSettleMs = 1000;
    // Within this time of a launch, a bind error or an exit is a failed
    // start rather than a server that ended.
    static constexpr int kStartWatchMs = 3000;

    explicit EtserverSupervisor(const AppConfig& config, QObject* parent = nullptr);
    // The event loop is over by now: a child still there is killed and
    // reaped on the spot, as QProcess would, without its warning.
    ~EtserverSupervisor() override;

    // Where etserver is found, or nothing.
    std::optional<QString> etserverPath() const;
    // The support folder, created (with parents) on every call.
    QString supportDirectory() const;
    QString pidFilePath() const;
    // The running server's process id; 0 while none runs.
    qint32 serverPid() const;
    // Milliseconds since the running server was launched.
    qint64 runningMs() const;

    // Launches etserver, replacing one that runs, and returns: the launch
    // is under way (isLaunching()) until the system says whether exec()
    // worked, from the event loop; then started(), or startFailed() with
    // the system's reason. startFailed() also comes a moment after a start,
    // when it reports its port taken or ends within kStartWatchMs. While a
    // stop or the clean-up of strays is under way, the start waits for its
    // end (startWaits() says so); a start during a launch is that launch;
    // during the quit's stop nothing starts.
    void start();
    // Ends the child: SIGTERM, then SIGKILL after two seconds; returns at
    // once, stopped() comes when it is gone. A stop cancels a waiting start.
    // During a launch it is a stop under way: the server is stopped as
    // usual once it runs, or, when it could not be launched, stopped()
    // comes after startFailed() with no line of its own.
    void stop();
    // Ends the child and any server named in the pid file; for the quit
    // path. Returns at once; quitStopFinished() when both are gone. A
    // launch under way is let end first: its server is then stopped too.
    void stopForQuit();
    // The quit path's last resort, when its time is up or the event loop is
    // over: SIGKILL to whatever is left, without waiting.
    void killForExit();
    // Ends stray servers: the one the pid file names, and every etserver
    // of this user started with this folder's pid file, one after the
    // other; orphansCleaned() at the end, at once when none is found, else
    // from the event loop once they are gone.
    void cleanUpOrphanedServers();

    // A stop of the child is under way, or asked for during its launch.
    bool isStopping() const { return m_stopEnding != nullptr || m_stopAfterLaunch; }
    bool isCleaningUp() const { return m_cleaningUp; }
    // A start now would wait: for a stop or the clean-up of strays.
    bool startWaits() const { return isStopping() || m_cleaningUp; }
    // etserver has been launched; whether exec() worked is not known yet.
    bool isLaunching() const { return m_launching != nullptr; }
    // A start is under way: waiting, or launching with no stop (nor the
    // quit's) asked for.
    bool isStarting() const {
        return m_startWaiting ||
               (isLaunching() && !m_stopAfterLaunch && m_quitState == QuitState::none);
    }
    bool isQuitStopFinished() const { return m_quitState == QuitState::done; }

signals:
    // One of the supervisor's own log lines, with its "\n".
    void logLine(const QString& line);
    // One line of etserver's output, tagged, without "\n".
    void outputLine(const QString& line);
    // etserver runs (after its launch lines).
    void started();
    // The start did not give a working server; at most once per start,
    // after the log lines that tell of it.
    void startFailed(const StartFailure& failure);
    // A stop began: after its first log line, before the child is signalled.
    void stopping();
    // The current server is gone, through a stop or by itself; before the
    // closing log line. Also the end of a stop asked for during a launch
    // that failed.
    void stopped();
    // The current server ended by itself, not through a stop; after stopped().
    // `signal` is the one that killed it, 0 when it exited.
    void exitedUnexpectedly(int status, int signal);
    // The clean-up of strays is over (a waiting start has begun).
    void orphansCleaned();
    // The quit's stop is over: nothing of ours runs any more.
    void quitStopFinished();
    // isStarting() changed; after the signals of the change (started(),
    // startFailed()), when the new value is already in place.
    void startingChanged();

private:
    enum class QuitState { none, stopping, done };

    // The launch's two ends.
    void launched(QProcess* process, OutputPipe* output);
    void launchFailed(QProcess* process, QProcess::ProcessError error);
    void beginStop();
    void endChildForQuit();
    void noteStarting();
    void finishStop();
    void emitOutput(const QByteArray& chunk);
    void startIfWaiting();
    // The quit's steps after the child is gone.
    void endPidFileServerForQuit();
    void finishQuit();
    // The clean-up's steps.
    void endPidFileOrphan();
    void scanForOrphans();
    void endNextOrphan();
    void endOrphan(qint32 pid, void (EtserverSupervisor::*next)());

    void takeServerOutput(QProcess* process, const QByteArray& chunk);
    void handleServerExit(QProcess* process, int status, int signal);
    void retireServerProcess();
    void reportStartFailure(StartFailure::Kind kind, const QString& detail);
    // Why the socket file cannot be ours, or nothing; said and reported.
    bool refuseTakenFifo();

    AppConfig m_config;
    QPointer<QProcess> m_serverProcess;
    // Launched, exec() not yet reported: it becomes m_serverProcess then.
    QPointer<QProcess> m_launching;
    // What it said before that, told once it counts as started.
    QList<QByteArray> m_launchOutput;
    // stop() came during the launch.
    bool m_stopAfterLaunch = false;
    // isStarting() as last told through startingChanged().
    bool m_toldStarting = false;
    qint32 m_serverPid = 0;
    // The quit path ends the server on purpose.
    bool m_quitting = false;
    ServerOutputDecoder m_outputDecoder;
    QElapsedTimer m_sinceLaunch;
    bool m_startFailureReported = false;
    // The stop of the child under way, if any.
    QPointer<ProcessEnding> m_stopEnding;
    // Output that came during a stop, said after its closing line.
    QList<QByteArray> m_heldOutput;
    bool m_startWaiting = false;
    QuitState m_quitState = QuitState::none;
    bool m_cleaningUp = false;
    bool m_orphansFound = false;
    QList<qint32> m_orphans;
    // The stray whose end is awaited now, or 0.
    qint32 m_endingOrphan = 0;
};
