#pragma once

#include "server/AppConfig.h"
#include "server/LogBuffer.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class PairingListener;
class Preferences;
class QProcess;
class QTimer;

// The one supervisor of the etserver child: its state, the log, the uptime,
// starting and stopping, orphan clean-up, pairing mode and key
// installation. Lives on the main thread for the life of the application;
// every view observes it.
class ServerManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged FINAL)
    Q_PROPERTY(double uptime READ uptime NOTIFY uptimeChanged FINAL)
    Q_PROPERTY(qint64 port READ port NOTIFY portChanged FINAL)
    Q_PROPERTY(QString pairingToken READ pairingToken WRITE setPairingToken NOTIFY
                   pairingTokenChanged FINAL)
    Q_PROPERTY(QString localIP READ localIP NOTIFY localIPChanged FINAL)
    Q_PROPERTY(bool isPairing READ isPairing WRITE setIsPairing NOTIFY isPairingChanged FINAL)
    Q_PROPERTY(QString logs READ logs NOTIFY logsChanged FINAL)
    // Empty until a phone has paired.
    Q_PROPERTY(QString lastPairedDevice READ lastPairedDevice NOTIFY lastPairedDeviceChanged FINAL)

public:
    // Cleans up stray servers and, unless "autoStartServer" is false,
    // starts etserver: construction may block for about a second per
    // stray process.
    explicit ServerManager(AppConfig config, QObject* parent = nullptr);
    ~ServerManager() override;

    bool isRunning() const { return m_isRunning; }
    double uptime() const { return m_uptime; }
    qint64 port() const { return m_port; }
    QString pairingToken() const { return m_pairingToken; }
    void setPairingToken(const QString& token);
    QString localIP() const { return m_localIP; }
    bool isPairing() const { return m_isPairing; }
    void setIsPairing(bool pairing);
    QString logs() const { return m_logs; }
    QString lastPairedDevice() const { return m_lastPairedDevice.value_or(QString()); }
    bool hasPairedDevice() const { return m_lastPairedDevice.has_value(); }

    const AppConfig& config() const { return m_config; }
    // The program's one preferences object, owned here for the process's life.
    Preferences* preferences() const { return m_preferences; }
    // Where etserver is found, or nothing.
    std::optional<QString> etserverURL() const;
    // The support folder, created (with parents) on every call.
    QString supportDirectory() const;
    QString pidFilePath() const;
    // The running pairing listener, if any.
    PairingListener* pairingListener() const { return m_pairingListener.get(); }

    Q_INVOKABLE void startServer();
    Q_INVOKABLE void stopServer();
    // Ends the child and any server named in the pid file; for the quit path.
    Q_INVOKABLE void stopServerForQuit();
    Q_INVOKABLE void togglePairingMode();
    Q_INVOKABLE void clearLogs();

    void cleanUpOrphanedServers();
    void startPairingListener();
    void stopPairingListener();
    // Appends the key to ~/.ssh/authorized_keys; false when it could not
    // be stored (the failure is logged).
    bool installAuthorizedKey(const QString& publicKey);
    // A pairing request with a missing or wrong code; the tenth in one
    // pairing session switches pairing mode off.
    void noteWrongPairingCode();

signals:
    void isRunningChanged();
    void uptimeChanged();
    void portChanged();
    void pairingTokenChanged();
    void localIPChanged();
    void isPairingChanged();
    void logsChanged();
    void lastPairedDeviceChanged();
    // Every accepted pairing, also a second one from the same device.
    void pairingSucceeded(const QString& deviceName);
    // Every piece added to the log, with its "\n", before logsChanged; a
    // follower gets exactly what was added even when the window is cut.
    void logAppended(const QString& text);

private:
    void appendLog(const QString& line);
    void appendServerOutput(const QString& line);
    void setRunning(bool running);
    void setUptime(double seconds);
    void setLocalIP(const QString& ip);
    void startUptimeTimer();
    void stopUptimeTimer();
    void readServerOutput(QProcess* process);
    void handleServerExit(QProcess* process, int status);
    void retireServerProcess();
    void recordPairing(const QString& deviceName);
    void dropPairingListener();

    AppConfig m_config;
    Preferences* m_preferences = nullptr;
    bool m_isRunning = false;
    double m_uptime = 0;
    qint64 m_port = 2022;
    QString m_pairingToken;
    QString m_localIP = QStringLiteral("127.0.0.1");
    bool m_isPairing = false;
    QString m_logs;
    std::optional<QString> m_lastPairedDevice;
    QTimer* m_timer = nullptr;
    std::unique_ptr<PairingListener> m_pairingListener;
    QPointer<QProcess> m_serverProcess;
    qint32 m_serverPid = 0;
    ServerOutputDecoder m_outputDecoder;
    int m_wrongPairingCodes = 0;
};
