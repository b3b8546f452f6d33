#include "server/PairingSession.h"

#include "platform/Console.h"
#include "server/AuthorizedKeys.h"
#include "server/ServerTexts.h"

#include <QPointer>

PairingSession::PairingSession(const AppConfig& config, DiagnosticInputs diagnostics,
                               QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_diagnostics(std::move(diagnostics)) {}

PairingSession::~PairingSession() {
    if (m_listener)
        m_listener->stop();
}

void PairingSession::setIsPairing(bool pairing) {
    if (pairing == m_isPairing)
        return;
    m_isPairing = pairing;
    // Every switch-on of pairing mode, from the panel or the setup window,
    // gives a guesser a fresh allowance, and a listener to send the code
    // to: the last pairing dropped it.
    if (m_isPairing) {
        m_wrongPairingCodes = 0;
        ensureListener();
    }
    emit isPairingChanged();
}

bool PairingSession::ensureListener() {
    if (m_listener && m_listener->isListening())
        return true;
    const std::optional<bool> serverRuns =
        m_diagnostics.isServerRunning ? m_diagnostics.isServerRunning() : std::nullopt;
    if (!serverRuns.value_or(false))
        return false;
    // One that could not open its port is tried again: it may be free now.
    if (m_listener)
        dropListener();
    startListener();
    return m_listener && m_listener->isListening();
}

void PairingSession::setPairingCode(const QString& code) {
    if (code == m_pairingCode)
        return;
    m_pairingCode = code;
    emit pairingCodeChanged();
}

PairingListenerInputs PairingSession::listenerInputs() const {
    PairingListenerInputs inputs;
    const QPointer<const PairingSession> self(this);
    inputs.pairingState = [self] {
        PairingSnapshot snapshot;
        if (const PairingSession* session = self.data()) {
            snapshot.hasServerManager = true;
            snapshot.isPairing = session->isPairing();
            snapshot.pairingCode = session->pairingCode();
        }
        return snapshot;
    };
    inputs.diagnostics = m_diagnostics;
    inputs.advertiseService = m_config.advertiseService;
    return inputs;
}

void PairingSession::startListener() {
    m_listener = std::make_unique<PairingListener>(listenerInputs());
    PairingListener* listener = m_listener.get();
    // Stored before the phone is answered, so a key that could not be
    // saved is never reported as a successful pairing.
    connect(
        listener, &PairingListener::keyOffered, this,
        [this](const KeyOffer& offer, bool* stored) {
            *stored = installAuthorizedKey(offer.publicKey);
            if (*stored)
                emit keyInstalled(offer.deviceName, offer.publicKey);
        },
        Qt::DirectConnection);
    connect(listener, &PairingListener::paired, this, [this](const KeyOffer& result) {
        QMetaObject::invokeMethod(
            this, [this, name = result.deviceName] { recordPairing(name); }, Qt::QueuedConnection);
    });
    connect(listener, &PairingListener::wrongCodeOffered, this,
            &PairingSession::noteWrongPairingCode);
    listener->start(m_config.pairingPort);
    emit logLine(ServerTexts::logListenerStarted());
}

void PairingSession::stopListener() {
    dropListener();
    setIsPairing(false);
}

void PairingSession::dropListener() {
    if (PairingListener* listener = m_listener.release()) {
        listener->stop();
        // Deleted once the stack unwinds (a key install runs inside the
        // listener's own request handling), or with us if that never comes.
        listener->setParent(this);
        listener->deleteLater();
    }
}

void PairingSession::recordPairing(const QString& deviceName) {
    if (m_lastPairedDevice != deviceName) {
        m_lastPairedDevice = deviceName;
        emit lastPairedDeviceChanged();
    }
    setIsPairing(false);
    emit logLine(ServerTexts::logPairedWith(deviceName));
    emit pairingSucceeded(deviceName);
}

bool PairingSession::installAuthorizedKey(const QString& publicKey) {
    if (const std::optional<KeyFileError> error =
            appendAuthorizedKey(m_config.homeDir, publicKey, QDate::currentDate())) {
        Console::writeLine(ServerTexts::consoleKeyFailed(error->description));
        emit logLine(ServerTexts::logKeyFailed(error->localizedDescription));
        return false;
    }
    Console::writeLine(ServerTexts::consoleKeyAdded());
    emit logLine(ServerTexts::logKeyAdded());
    setIsPairing(false);
    dropListener();
    return true;
}

void PairingSession::noteWrongPairingCode() {
    if (!m_isPairing)
        return;
    if (++m_wrongPairingCodes < kMaxWrongPairingCodes)
        return;
    // Each time the user starts pairing, a guesser gets this many tries.
    setIsPairing(false);
    emit logLine(ServerTexts::logPairingLockedOut(kMaxWrongPairingCodes));
}
