#pragma once

#include "core/AppConfig.h"
#include "core/AuthorizedKeys.h"
#include "core/PairingEndReason.h"
#include "pairing/PairingListener.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

// Pairing: the mode, the code and its lifetime, the wrong-code allowance,
// the listener's life and the installation of an offered key. A session
// starts with startPairing() and ends once, with a reason: a stored key,
// the end of the code's lifetime, the user, too many wrong codes or the
// server going. Knows whether the server runs through its diagnostic
// inputs, so that starting a session brings a listener up where none is (a
// pairing drops it). ServerManager owns it and hands it to the views.
class PairingSession : public QObject, public KeyOfferHandler {
    Q_OBJECT
    Q_PROPERTY(bool isPairing READ isPairing NOTIFY isPairingChanged FINAL)
    Q_PROPERTY(QString pairingCode READ pairingCode NOTIFY pairingCodeChanged FINAL)
    Q_PROPERTY(QString localIP READ localIP NOTIFY localIPChanged FINAL)
    // When the code on screen stops working, as a time of day; invalid
    // while not pairing. Not for counting down: the wall clock may jump.
    Q_PROPERTY(
        QDateTime pairingExpiresAt READ pairingExpiresAt NOTIFY pairingExpiresAtChanged FINAL)
    // Every countdown shows this, so all show the same time left.
    Q_PROPERTY(int secondsLeft READ secondsLeft NOTIFY secondsLeftChanged FINAL)
    // Empty until a phone has paired.
    Q_PROPERTY(QString lastPairedDevice READ lastPairedDevice NOTIFY lastPairedDeviceChanged FINAL)
public:
    // Pairing mode ends after this many wrong codes in one session.
    static constexpr int kMaxWrongPairingCodes = 10;
    // One address (an IPv6 /64) may offer this many wrong codes for one
    // pairing code; its later requests are refused without counting, so a
    // single other host cannot end the session for the phone.
    static constexpr int kMaxWrongCodesPerSource = 3;

    PairingSession(const AppConfig& config, DiagnosticInputs diagnostics,
                   QObject* parent = nullptr);
    ~PairingSession() override;

    bool isPairing() const { return m_isPairing; }
    QString pairingCode() const { return m_pairingCode; }
    // The LAN address shown with the code, refreshed by every start.
    QString localIP() const { return m_localIP; }
    // When the current code stops working, as a time of day; invalid while
    // not pairing. Only for showing the moment: the wall clock may jump, so
    // every countdown reads secondsLeft() instead.
    QDateTime pairingExpiresAt() const { return m_expiresAt; }
    // What is left of the current code's lifetime on the pairing clock
    // (which counts suspend); 0 while not pairing or once it has run out.
    qint64 remainingMs() const;
    // The same in whole seconds, rounded up; what countdowns show. Changes
    // are told by secondsLeftChanged, at most a quarter second late.
    int secondsLeft() const { return m_secondsLeft; }
    // Pairing mode is on and the code has time left at this moment, on
    // the pairing clock: what a request is decided on, whatever the timers
    // have or have not run yet (a stopped or suspended program).
    bool isCodeLive() const { return m_isPairing && remainingMs() > 0; }
    // The phone paired last in this run; empty until one has.
    QString lastPairedDevice() const { return m_lastPairedDevice.value_or(QString()); }
    bool hasPairedDevice() const { return m_lastPairedDevice.has_value(); }

    // A new session: a fresh code for the configured lifetime, a fresh
    // address, a fresh wrong-code allowance and a listener if the server
    // runs. A session already on starts over without ending.
    Q_INVOKABLE void startPairing();
    // The user's stop: pairingEnded(cancelled) if a session was on.
    Q_INVOKABLE void stopPairing();
    // A fresh code and a full lifetime, for a screen that shows the code;
    // starts a session when none is on.
    Q_INVOKABLE void renewCode();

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
    // Why the listener could not open its port (errno), when it could not;
    // else 0.
    int listenerError() const { return m_listener ? m_listener->startError() : 0; }
    // The server went: drops the listener; a session on ends with
    // serverStopped.
    void stopListener();

    // Where an offered key goes with its device's name: the record and the
    // key as one story. An error when either could not be kept.
    using KeyStore = std::function<std::optional<KeyFileError>(const QString& deviceName,
                                                               const QString& publicKey)>;
    void setKeyStore(KeyStore store) { m_keyStore = std::move(store); }

    // Stores the key through the key store when a device name comes with
    // it, else appends it to ~/.ssh/authorized_keys unless it is there
    // already; false when it could not be stored (the failure is logged).
    // On success the code stops working and the listener is dropped;
    // pairingEnded(paired) follows once the pairing is recorded.
    bool installAuthorizedKey(const QString& publicKey, const QString& deviceName = {});
    // The listener's accepted request: its key stored as above, then
    // keyInstalled.
    bool storeOfferedKey(const KeyOffer& offer) override;
    // A pairing request with a missing or wrong code from `source`; the
    // tenth in one pairing session ends it.
    void noteWrongPairingCode(const QString& source);
    // Whether `source` has used up its wrong codes in this session.
    bool isSourceRefused(const QString& source) const;

signals:
    void isPairingChanged();
    void pairingCodeChanged();
    void localIPChanged();
    void pairingExpiresAtChanged();
    void secondsLeftChanged();
    void lastPairedDeviceChanged();
    // Every accepted pairing, also a second one from the same device.
    void pairingSucceeded(const QString& deviceName);
    // Once per session, after isPairing has gone false; for paired, after
    // lastPairedDevice is set.
    void pairingEnded(PairingEndReason reason);
    // An offered key is now in authorized_keys.
    void keyInstalled(const QString& deviceName, const QString& publicKey);
    // One of the supervisor's log lines, with its "\n".
    void logLine(const QString& line);

private:
    void beginCode();
    void endPairing(PairingEndReason reason);
    void setIsPairing(bool pairing);
    void setPairingCode(const QString& token);
    void setLocalIP(const QString& address);
    void setExpiresAt(const QDateTime& when);
    qint64 clockMs() const;
    // The code stops working: no timer, no deadline, pairing off.
    void stopClock();
    // Shows the time left and ends the session once it has run out.
    void followDeadline();
    void recordPairing(const QString& deviceName);
    void dropListener();

    AppConfig m_config;
    DiagnosticInputs m_diagnostics;
    bool m_isPairing = false;
    QString m_pairingCode;
    QString m_localIP = QStringLiteral("127.0.0.1");
    QDateTime m_expiresAt;
    // On the pairing clock; meaningful while pairing.
    qint64 m_deadlineMs = 0;
    int m_secondsLeft = 0;
    // Wakes at the deadline; a monotonic timer that stops while the system
    // sleeps, so the display tick also looks at the pairing clock.
    QTimer m_lifetime;
    QTimer m_tick;
    std::optional<QString> m_lastPairedDevice;
    std::unique_ptr<PairingListener> m_listener;
    int m_wrongPairingCodes = 0;
    // A key was stored and its pairing is not recorded yet.
    bool m_awaitingRecord = false;
    QHash<QString, int> m_wrongCodesBySource;
    KeyStore m_keyStore;
};
