// Pairing mode, the pairing listener's life and key installation.
#include "server/ServerManager.h"

#include "diagnostics/NetworkIdentity.h"
#include "pairing/PairingListener.h"
#include "platform/Console.h"
#include "server/AuthorizedKeys.h"
#include "server/PairingToken.h"
#include "server/ServerTexts.h"

namespace {
constexpr int kMaxWrongPairingCodes = 10;
} // namespace

void ServerManager::togglePairingMode() {
    setIsPairing(!m_isPairing);
    if (m_isPairing) {
        setLocalIP(getLocalIPAddress());
        setPairingToken(generatePairingToken());
        // The code itself goes to no log and no console line.
        Console::writeLine(ServerTexts::consolePairingActive(m_localIP));
        appendLog(ServerTexts::logPairingEnabled());
    } else {
        appendLog(ServerTexts::logPairingDisabled());
    }
}

void ServerManager::startPairingListener() {
    m_pairingListener = std::make_unique<PairingListener>(this, m_config);
    const QPointer<ServerManager> self(this);
    // Stored before the phone is answered, so a key that could not be
    // saved is never reported as a successful pairing.
    m_pairingListener->onKeyReceived = [self](const QString& key) {
        return self && self->installAuthorizedKey(key);
    };
    m_pairingListener->onPairingSuccess = [self](const PairingResult& result) {
        QMetaObject::invokeMethod(
            self,
            [self, result] {
                if (self)
                    self->recordPairing(result.deviceName);
            },
            Qt::QueuedConnection);
    };
    m_pairingListener->start(m_config.pairingPort);
    appendLog(ServerTexts::logListenerStarted());
}

void ServerManager::stopPairingListener() {
    dropPairingListener();
    setIsPairing(false);
}

void ServerManager::dropPairingListener() {
    if (PairingListener* listener = m_pairingListener.release()) {
        listener->stop();
        // Deleted once the stack unwinds (a key install runs inside the
        // listener's own request handling), or with us if that never comes.
        listener->setParent(this);
        listener->deleteLater();
    }
}

void ServerManager::recordPairing(const QString& deviceName) {
    if (m_lastPairedDevice != deviceName) {
        m_lastPairedDevice = deviceName;
        emit lastPairedDeviceChanged();
    }
    setIsPairing(false);
    appendLog(ServerTexts::logPairedWith(deviceName));
    emit pairingSucceeded(deviceName);
}

bool ServerManager::installAuthorizedKey(const QString& publicKey) {
    if (const std::optional<KeyFileError> error =
            appendAuthorizedKey(m_config.homeDir, publicKey, QDate::currentDate())) {
        Console::writeLine(ServerTexts::consoleKeyFailed(error->description));
        appendLog(ServerTexts::logKeyFailed(error->localizedDescription));
        return false;
    }
    Console::writeLine(ServerTexts::consoleKeyAdded());
    appendLog(ServerTexts::logKeyAdded());
    setIsPairing(false);
    dropPairingListener();
    return true;
}

void ServerManager::noteWrongPairingCode() {
    if (!m_isPairing)
        return;
    if (++m_wrongPairingCodes < kMaxWrongPairingCodes)
        return;
    // Each time the user starts pairing, a guesser gets this many tries.
    setIsPairing(false);
    appendLog(ServerTexts::logPairingLockedOut(kMaxWrongPairingCodes));
}
