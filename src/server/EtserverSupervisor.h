#pragma once

#include "core/AppConfig.h"
#include "server/LogBuffer.h"
#include "server/StartFailure.h"

#include <QElapsedTimer>

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class OutputPipe;
class QProcess;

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

    // Where etserver is found, or nothing.
    std::optional<QString> etserverPath() const;
    // The support folder, created (with parents) on every call.
    QString supportDirectory() const;
    QString pidFilePath() const;
    // The running server's process id; 0 while none runs.
    qint32 serverPid() const;
    // Milliseconds since the running server was launched.
    qint64 runningMs() const;

    // Launches etserver, replacing one that runs; started() on success,
    // startFailed() when it cannot be launched, or, a moment later, when it
    // reports its port taken or ends within kStartWatchMs.
    void start();
    // Ends the child: SIGTERM, up to two seconds, then SIGKILL.
    void stop();
    // Ends the child and any server named in the pid file; for the quit path.
    void stopForQuit();
    // Ends stray servers: the one the pid file names, and every etserver
    // of this user started with this folder's pid file. Blocks for about a
    // second per stray process.
    void cleanUpOrphanedServers();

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
    // closing log line.
    void stopped();
    // The current server ended by itself, not through a stop; after stopped().
    // `signal` is the one that killed it, 0 when it exited.
    void exitedUnexpectedly(int status, int signal);

private:
    void takeServerOutput(QProcess* process, const QByteArray& chunk);
    void handleServerExit(QProcess* process, int status, int signal);
    void retireServerProcess();
    void reportStartFailure(StartFailure::Kind kind, const QString& detail);
    // Why the socket file cannot be ours, or nothing; said and reported.
    bool refuseTakenFifo();

    AppConfig m_config;
    QPointer<QProcess> m_serverProcess;
    // The current server's output, read through our own pipe.
    QPointer<OutputPipe> m_serverOutput;
    qint32 m_serverPid = 0;
    // The quit path ends the server on purpose.
    bool m_quitting = false;
    ServerOutputDecoder m_outputDecoder;
    QElapsedTimer m_sinceLaunch;
    bool m_startFailureReported = false;
};
