#pragma once

#include "pairing/PairingListener.h"
#include "server/AppConfig.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// Pairing: the mode, the code, the wrong-code allowance, the listener's
// life and the installation of an offered key. Knows whether the server
// runs through its diagnostic inputs, so that switching pairing mode on
// brings a listener up where none is (a pairing drops it). ServerManager
// shows its state.
class PairingSession : public QObject {
    Q_OBJECT
public:
    // Pairing mode ends after this many wrong codes in one session.
    static constexpr int kMaxWrongPairingCodes = 10;

    PairingSession(const AppConfig& config, DiagnosticInputs diagnostics,
                   QObject* parent = nullptr);
    ~PairingSession() override;

    bool isPairing() const { return m_isPairing; }
    void setIsPairing(bool pairing);
    QString pairingCode() const { return m_pairingCode; }
    void setPairingCode(const QString& code);
    std::optional<QString> lastPairedDevice() const { return m_lastPairedDevice; }

    // The running listener, if any.
    PairingListener* listener() const { return m_listener.get(); }
    // What a listener reads: this session's mode and code, and the checks'
    // inputs for the status report.
    PairingListenerInputs listenerInputs() const;

    // Brings up a listener on the configured port, replacing one that runs.
    void startListener();
    // While the server runs, brings a listener up unless one is listening
    // already. True when one listens afterwards.
    bool ensureListener();
    // Drops the listener and switches pairing mode off.
    void stopListener();

    // Appends the key to ~/.ssh/authorized_keys; false when it could not
    // be stored (the failure is logged). On success pairing mode goes off
    // and the listener is dropped.
    bool installAuthorizedKey(const QString& publicKey);
    // A pairing request with a missing or wrong code; the tenth in one
    // pairing session switches pairing mode off.
    void noteWrongPairingCode();

signals:
    void isPairingChanged();
    void pairingCodeChanged();
    void lastPairedDeviceChanged();
    // Every accepted pairing, also a second one from the same device.
    void pairingSucceeded(const QString& deviceName);
    // An offered key is now in authorized_keys.
    void keyInstalled(const QString& deviceName, const QString& publicKey);
    // One of the supervisor's log lines, with its "\n".
    void logLine(const QString& line);

private:
    void recordPairing(const QString& deviceName);
    void dropListener();

    AppConfig m_config;
    DiagnosticInputs m_diagnostics;
    bool m_isPairing = false;
    QString m_pairingCode;
    std::optional<QString> m_lastPairedDevice;
    std::unique_ptr<PairingListener> m_listener;
    int m_wrongPairingCodes = 0;
};
