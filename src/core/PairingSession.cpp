#include "core/PairingSession.h"

#include "core/CoreTexts.h"
#include "core/PairingCode.h"
#include "diagnostics/NetworkIdentity.h"
#include "pairing/GuessingSource.h"
#include "pairing/PairingTexts.h"
#include "platform/BootClock.h"
#include "platform/Console.h"

#include <QPointer>

#include <algorithm>
#include <limits>
#include <utility>

namespace {
// How often the time left is looked at: a countdown never lags a second.
constexpr int kTickMs = 250;
} // namespace

PairingSession::PairingSession(const AppConfig& config, DiagnosticInputs diagnostics,
                               QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_diagnostics(std::move(diagnostics)) {
    // A code exists from the start, before pairing mode is ever on.
    m_localIP = getLocalIPAddress();
    m_pairingCode = generatePairingCode();
    m_lifetime.setSingleShot(true);
    m_lifetime.setTimerType(Qt::PreciseTimer);
    connect(&m_lifetime, &QTimer::timeout, this, &PairingSession::followDeadline);
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, &PairingSession::followDeadline);
}

PairingSession::~PairingSession() {
    if (m_listener)
        m_listener->stop();
}

void PairingSession::startPairing() {
    setLocalIP(getLocalIPAddress());
    // The code itself goes to no log and no console line.
    Console::writeLine(CoreTexts::consolePairingActive(m_localIP));
    emit logLine(CoreTexts::logPairingEnabled());
    beginCode();
}

void PairingSession::renewCode() {
    beginCode();
}

void PairingSession::beginCode() {
    // Each new code gives a guesser a fresh allowance, and a listener to
    // send it to: the last pairing dropped it.
    m_wrongPairingCodes = 0;
    m_wrongCodesBySource.clear();
    setPairingCode(generatePairingCode());
    m_deadlineMs = clockMs() + m_config.pairingLifetime.count();
    m_lifetime.start(m_config.pairingLifetime);
    m_tick.start();
    setExpiresAt(QDateTime::currentDateTimeUtc().addMSecs(m_config.pairingLifetime.count()));
    setIsPairing(true);
    followDeadline();
    ensureListener();
}

qint64 PairingSession::clockMs() const {
    return m_config.pairingClockMs ? m_config.pairingClockMs() : bootClockMs();
}

qint64 PairingSession::remainingMs() const {
    return m_isPairing ? std::max<qint64>(0, m_deadlineMs - clockMs()) : 0;
}

void PairingSession::followDeadline() {
    const qint64 left = remainingMs();
    const int seconds = int((left + 999) / 1000);
    if (seconds != m_secondsLeft) {
        m_secondsLeft = seconds;
        emit secondsLeftChanged();
    }
    if (!m_isPairing)
        return;
    if (left > 0) {
        // Woken early, or the clock was held back: wake again at the end.
        if (!m_lifetime.isActive())
            m_lifetime.start(int(std::min<qint64>(left, std::numeric_limits<int>::max())));
        return;
    }
    emit logLine(CoreTexts::logPairingDisabled());
    endPairing(PairingEndReason::expired);
}

void PairingSession::stopPairing() {
    if (!m_isPairing)
        return;
    emit logLine(CoreTexts::logPairingDisabled());
    endPairing(PairingEndReason::cancelled);
}

void PairingSession::endPairing(PairingEndReason reason) {
    if (!m_isPairing)
        return;
    stopClock();
    emit pairingEnded(reason);
}

void PairingSession::stopClock() {
    m_lifetime.stop();
    m_tick.stop();
    setExpiresAt({});
    setIsPairing(false);
    followDeadline();
}

void PairingSession::setIsPairing(bool pairing) {
    if (pairing == m_isPairing)
        return;
    m_isPairing = pairing;
    emit isPairingChanged();
}

void PairingSession::setPairingCode(const QString& token) {
    if (token == m_pairingCode)
        return;
    m_pairingCode = token;
    emit pairingCodeChanged();
}

void PairingSession::setLocalIP(const QString& address) {
    if (address == m_localIP)
        return;
    m_localIP = address;
    emit localIPChanged();
}

void PairingSession::setExpiresAt(const QDateTime& when) {
    if (when == m_expiresAt)
        return;
    m_expiresAt = when;
    emit pairingExpiresAtChanged();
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

PairingListenerInputs PairingSession::listenerInputs() const {
    PairingListenerInputs inputs;
    const QPointer<const PairingSession> self(this);
    inputs.pairingState = [self](const QString& source) {
        PairingSnapshot snapshot;
        if (const PairingSession* session = self.data()) {
            snapshot.hasServerManager = true;
            // Decided now, on the pairing clock: a code whose time ran out
            // while the program was stopped works no more, though the
            // timer that ends the session has not run yet. While one
            // key is on its way to the files, no other request takes it.
            snapshot.isPairing = session->isCodeLive() && !session->m_isStoringKey;
            snapshot.pairingCode = session->pairingCode();
            snapshot.isSourceRefused = session->isSourceRefused(source);
        }
        return snapshot;
    };
    inputs.diagnostics = m_diagnostics;
    inputs.advertiseService = m_config.advertiseService;
    return inputs;
}

void PairingSession::startListener() {
    dropListener();
    m_listener = std::make_unique<PairingListener>(listenerInputs());
    PairingListener* listener = m_listener.get();
    listener->setKeyOfferHandler(this);
    connect(listener, &PairingListener::paired, this, [this](const KeyOffer& result) {
        QMetaObject::invokeMethod(
            this, [this, name = result.deviceName] { recordPairing(name); }, Qt::QueuedConnection);
    });
    connect(listener, &PairingListener::wrongCodeOffered, this,
            &PairingSession::noteWrongPairingCode);
    listener->start(m_config.pairingPort);
    emit logLine(CoreTexts::logListenerStarted());
}

void PairingSession::stopListener() {
    dropListener();
    endPairing(PairingEndReason::serverStopped);
}

void PairingSession::dropListener() {
    PairingListener* const listener = m_listener.release();
    if (!listener)
        return;
    // Ours until the answers in hand have gone out (or with us, if that
    // never comes), then deleted from the event loop: a key install runs
    // inside the listener's own request handling.
    listener->setParent(this);
    connect(listener, &PairingListener::workDone, listener, &QObject::deleteLater);
    // The requests that have come whole are decided now, with this session.
    listener->stop();
    // Stopped, it takes no new request: no key comes from it any more.
    listener->setKeyOfferHandler(nullptr);
    if (!listener->hasWorkInHand())
        listener->deleteLater();
}

void PairingSession::recordPairing(const QString& deviceName) {
    if (m_lastPairedDevice != deviceName) {
        m_lastPairedDevice = deviceName;
        emit lastPairedDeviceChanged();
    }
    emit logLine(CoreTexts::logPairedWith(deviceName));
    emit pairingSucceeded(deviceName);
    // The session this key ended; one started since then goes on.
    if (std::exchange(m_awaitingRecord, false))
        emit pairingEnded(PairingEndReason::paired);
}

void PairingSession::storeOfferedKey(const KeyOffer& offer, std::function<void(bool stored)> done) {
    if (!m_keyStore || offer.deviceName.isEmpty()) {
        const bool stored = installAuthorizedKey(offer.publicKey);
        if (stored)
            emit keyInstalled(offer.deviceName, offer.publicKey);
        return done(stored);
    }
    m_isStoringKey = true;
    m_keyStore(offer.deviceName, offer.publicKey,
               [self = QPointer<PairingSession>(this), offer,
                done = std::move(done)](const std::optional<KeyFileError>& error) {
                   if (PairingSession* session = self.data())
                       return session->offeredKeyStored(offer, error, done);
                   done(false);
               });
}

void PairingSession::offeredKeyStored(const KeyOffer& offer,
                                      const std::optional<KeyFileError>& error,
                                      const std::function<void(bool stored)>& done) {
    m_isStoringKey = false;
    const bool stored = keyStored(error);
    if (stored)
        emit keyInstalled(offer.deviceName, offer.publicKey);
    done(stored);
}

bool PairingSession::installAuthorizedKey(const QString& publicKey) {
    return keyStored(
        installAuthorizedKeyOnce(m_config.homeDir, publicKey, QDate::currentDate()).error);
}

bool PairingSession::keyStored(const std::optional<KeyFileError>& error) {
    if (error) {
        Console::writeLine(CoreTexts::consoleKeyFailed(error->description));
        emit logLine(CoreTexts::logKeyFailed(error->localizedDescription));
        return false;
    }
    Console::writeLine(CoreTexts::consoleKeyAdded());
    emit logLine(CoreTexts::logKeyAdded());
    // The code stops working now; the session's end is told once the
    // pairing is recorded, with the device's name. A session that ended
    // while the key was on its way has been told its end already.
    const bool wasPairing = m_isPairing;
    stopClock();
    m_awaitingRecord = wasPairing;
    dropListener();
    return true;
}

bool PairingSession::isSourceRefused(const QString& source) const {
    return m_wrongCodesBySource.value(guessingSource(source)) >= kMaxWrongCodesPerSource;
}

void PairingSession::noteWrongPairingCode(const QString& source) {
    if (!m_isPairing)
        return;
    // A host's many IPv6 addresses share its /64's allowance.
    const QString guesser = guessingSource(source);
    if (++m_wrongCodesBySource[guesser] == kMaxWrongCodesPerSource)
        Console::writeLine(PairingTexts::sourceRefused(guesser, kMaxWrongCodesPerSource));
    if (++m_wrongPairingCodes < kMaxWrongPairingCodes)
        return;
    // Each time the user starts pairing, a guesser gets this many tries.
    emit logLine(CoreTexts::logPairingLockedOut(kMaxWrongPairingCodes));
    endPairing(PairingEndReason::tooManyWrongCodes);
}
