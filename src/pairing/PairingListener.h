#pragma once

#include "pairing/PairingResult.h"
#include "server/AppConfig.h"

#include <QObject>
#include <QPointer>

#include <functional>

class ServerManager;

// The phone's front door: a TCP listener for the pairing and status
// protocol, announced over DNS-SD while it runs. Owned by ServerManager;
// it reads pairing state through a weak reference and reports an accepted
// key through the two callbacks.
class PairingListener : public QObject {
    Q_OBJECT
public:
    PairingListener(ServerManager* manager, AppConfig config, QObject* parent = nullptr);
    ~PairingListener() override;

    std::function<void(const QString& publicKey)> onKeyReceived;
    std::function<void(const PairingResult& result)> onPairingSuccess;

    void start(quint16 port);
    void stop();

    // The port given to start(), reported to the phone as pairingPort.
    quint16 port() const { return m_port; }

private:
    QPointer<ServerManager> m_serverManager;
    AppConfig m_config;
    quint16 m_port = 8080;
};
