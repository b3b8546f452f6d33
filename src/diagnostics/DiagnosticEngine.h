#pragma once

#include "diagnostics/DiagnosticCheck.h"
#include "diagnostics/StatusReport.h"
#include "server/AppConfig.h"

#include <QObject>
#include <QPointer>

class ServerManager;

// Runs the six readiness checks for one status request. Lives on the main
// thread and never blocks it: the SSH probe waits asynchronously.
class DiagnosticEngine : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged FINAL)
public:
    DiagnosticEngine(ServerManager* manager, AppConfig config, QObject* parent = nullptr);

    const QList<DiagnosticCheck>& checks() const { return m_checks; }
    bool isRunning() const { return m_isRunning; }

    // Starts all six checks at once; finished() follows when every check
    // has its final status.
    void runAllChecks();
    bool allCriticalPassed() const;
    StatusResponse buildStatusResponse(int pairingPort) const;

signals:
    void checksChanged();
    void isRunningChanged();
    void finished();

private:
    QList<DiagnosticCheck> m_checks;
    bool m_isRunning = false;
    QPointer<ServerManager> m_serverManager;
    AppConfig m_config;
};
