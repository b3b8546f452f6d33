#pragma once

#include "core/AppConfig.h"
#include "diagnostics/DiagnosticInputs.h"
#include "platform/Port.h"
#include "server/StartFailure.h"

#include "core/PairedDevices.h"
#include <QDateTime>

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class EtserverSupervisor;
class FixRunner;
class PairingSession;
class QuitGate;
class Preferences;
class SessionReadiness;
class QTimer;

// For the pairing property: its type, whole, where the meta-object is made.
Q_MOC_INCLUDE("core/PairingSession.h")

// The face every view observes: the server's state, the log and the
// uptime, with the operations the views call, and the parts it owns: the
// pairing session, the paired devices and the preferences, which a view
// or a test reaches through it. The server's work is done by the process
// supervisor; this object turns what it reports into its properties and
// log lines, in order. Lives on the main thread for the life of the
// application.
class ServerManager : public QObject {
    Q_OBJECT
    // True once a start has given a running server, not before.
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged FINAL)
    // A start is under way: etserver is being launched, or the start
    // waits for a stop or for the stray servers to go. Ends with isRunning
    // true or with startFailed().
    Q_PROPERTY(bool isStarting READ isStarting NOTIFY isStartingChanged FINAL)
    // Whole seconds since the server started, read from the clock: no timer
    // ticks for it. The signal marks a start and a stop; a view that shows
    // the figure reads it again each second while it is visible.
    Q_PROPERTY(double uptime READ uptime NOTIFY uptimeChanged FINAL)
    // Numbers QML can hold (it has no 64-bit integer type): milliseconds
    // since the epoch fit a double, a port fits an int.
    Q_PROPERTY(double startedAtMs READ startedAtMsForViews NOTIFY uptimeChanged FINAL)
    Q_PROPERTY(int port READ portNumber NOTIFY portChanged FINAL)
    Q_PROPERTY(QString logs READ logs NOTIFY logsChanged FINAL)
    // Why the last start failed: kind none while it has not.
    Q_PROPERTY(
        StartFailure lastStartFailure READ lastStartFailure NOTIFY lastStartFailureChanged FINAL)
    // The same as a sentence for the user; empty while it has not failed.
    Q_PROPERTY(
        QString startFailureMessage READ startFailureMessage NOTIFY lastStartFailureChanged FINAL)
    // The phones whose keys we added.
    Q_PROPERTY(PairedDevices* pairedDevices READ pairedDevices CONSTANT FINAL)
    // Pairing: the mode, the code, its time left and the address shown
    // with it, with the operations that start and stop it.
    Q_PROPERTY(PairingSession* pairing READ pairingSession CONSTANT FINAL)

public:
    // Begins the clean-up of stray servers and, unless "autoStartServer"
    // is false, brings the pairing listener up and starts etserver once
    // the strays are gone. Returns at once: the rest runs on the event loop.
    explicit ServerManager(AppConfig config, QObject* parent = nullptr);
    ~ServerManager() override;

    bool isRunning() const { return m_isRunning; }
    bool isStarting() const;
    double uptime() const;
    // When the server started (ms since the epoch); 0 while it is stopped.
    qint64 startedAtMs() const { return m_isRunning ? m_startedAtMs : 0; }
    double startedAtMsForViews() const { return static_cast<double>(startedAtMs()); }
    qint64 port() const { return m_port; }
    int portNumber() const { return static_cast<int>(m_port); }
    QString logs() const { return m_logs; }
    StartFailure lastStartFailure() const { return m_lastStartFailure; }
    QString startFailureMessage() const { return describeStartFailure(m_lastStartFailure); }

    const AppConfig& config() const { return m_config; }
    // The program's one preferences object, owned here for the process's life.
    Preferences* preferences() const { return m_preferences.get(); }
    // Where etserver is found, or nothing.
    std::optional<QString> etserverPath() const;
    // The support folder, created (with parents) on every call.
    QString supportDirectory() const;
    QString pidFilePath() const;
    // The pairing session, owned here.
    PairingSession* pairingSession() const { return m_pairing.get(); }
    PairedDevices* pairedDevices() const { return m_devices.get(); }
    // What the server check asks besides the server itself, owned here.
    SessionReadiness* sessionReadiness() const { return m_readiness.get(); }
    // Carries out the fixes the checks offer; logs here what it fixed.
    FixRunner* fixRunner() const { return m_fixes.get(); }
    // What the checks read, asking this supervisor (held weakly) whether
    // the server runs.
    DiagnosticInputs diagnosticInputs() const;

    // Returns before the launch is decided (isStarting() says it is under
    // way); a start during a start is the same start.
    Q_INVOKABLE void startServer();
    // During a launch: the server is stopped once it runs (isStopping()
    // meanwhile), and never shown running.
    Q_INVOKABLE void stopServer();
    // Ends the child and any server named in the pid file; for the quit
    // path. Returns at once; quitStopFinished() once they are gone.
    Q_INVOKABLE void stopServerForQuit();
    // A stop is under way: isRunning is false already, the process not yet
    // gone (stopFinished() says when it is); a start asked for meanwhile
    // waits for it.
    bool isStopping() const;
    bool isQuitStopFinished() const;
    // Stray servers found at construction are still being ended.
    bool isCleaningUp() const;
    Q_INVOKABLE void clearLogs();
    // Why no phone's session can start through the running server (its
    // socket file, etterminal on the login's PATH), or empty.
    QString sessionProblem() const;

signals:
    void isRunningChanged();
    void isStartingChanged();
    void uptimeChanged();
    void portChanged();
    void logsChanged();
    void lastStartFailureChanged();
    // A start did not give a working server (also in lastStartFailure).
    void startFailed(const StartFailure& failure);
    // etserver ended by itself while it should run; `lastOutput` is the
    // end of what it wrote (empty when it wrote nothing), `signal` the one
    // that killed it (0 when it exited).
    void serverExitedUnexpectedly(const QString& lastOutput, int signal);
    // Every piece added to the log, with its "\n", before logsChanged; a
    // follower gets exactly what was added even when the window is cut.
    void logAppended(const QString& text);
    // The quit's stop is over: nothing of ours runs any more.
    void quitStopFinished();
    // A stop is over: the server it ended has gone.
    void stopFinished();

private:
    void appendLog(const QString& line);
    void appendServerOutput(const QString& line);
    void setRunning(bool running);
    void setLastStartFailure(const StartFailure& failure);
    void serverStarted();
    void serverStopped();
    // After an exit of etserver's own: a start again, within the budget.
    void scheduleRestart(int status);
    void cancelRestart();

    AppConfig m_config;
    // When the server was started again after ending by itself.
    QList<qint64> m_restartsMs;
    QElapsedTimer m_clock;
    QString m_lastServerOutput;
    bool m_isRunning = false;
    QElapsedTimer m_runningFor;
    qint64 m_startedAtMs = 0;
    qint64 m_port = kServerPort;
    StartFailure m_lastStartFailure;
    QString m_logs;
    // The parts, after the state they report into: destroyed first, in
    // the reverse of this order, while what they may still say has
    // somewhere to go. The session goes before the supervisor it asks.
    const std::unique_ptr<Preferences> m_preferences;
    const std::unique_ptr<EtserverSupervisor> m_supervisor;
    const std::unique_ptr<PairedDevices> m_devices;
    const std::unique_ptr<SessionReadiness> m_readiness;
    const std::unique_ptr<PairingSession> m_pairing;
    const std::unique_ptr<QTimer> m_restartTimer;
    const std::unique_ptr<FixRunner> m_fixes;
    // Holds a quit back until the server's stop is over; made when there
    // is an application to watch.
    std::unique_ptr<QuitGate> m_quitGate;
};
