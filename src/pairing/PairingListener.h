#pragma once

#include "pairing/PairingResult.h"
#include "server/AppConfig.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class DnsSdAdvertiser;
class PairingConnection;
class QTcpServer;
class ServerManager;

// The phone's front door: a TCP listener for the pairing and status
// protocol, announced over DNS-SD while it runs. Owned by ServerManager;
// it reads pairing state through a weak reference and reports an accepted
// key through the two callbacks.
class PairingListener : public QObject {
    Q_OBJECT
public:
    // A connection must deliver its request within this time.
    static constexpr int kRequestTimeoutMs = 10'000;
    // Connections in progress at once; a further one is closed at once.
    static constexpr int kMaxConnections = 64;

    PairingListener(ServerManager* manager, AppConfig config, QObject* parent = nullptr);
    // Closes the connections still waiting for their request; requests
    // already being answered are still answered.
    ~PairingListener() override;

    // Called with an accepted key before the phone is answered; returns
    // whether the key was stored. It may destroy this listener.
    std::function<bool(const QString& publicKey)> onKeyReceived;
    std::function<void(const PairingResult& result)> onPairingSuccess;

    // Listens on every local address, IPv4 and IPv6, and announces the
    // service when the configuration asks for it. A failure is only logged.
    void start(quint16 port);
    // Stops listening and withdraws the announcement.
    void stop();

    // The port given to start(), reported to the phone as pairingPort.
    quint16 port() const { return m_port; }
    // The port actually bound (differs from port() when that was 0); 0 when
    // not listening.
    quint16 boundPort() const;
    bool isListening() const;
    // Connections accepted and not yet closed.
    int connectionsInProgress() const { return int(m_connections.size()); }

private:
    void acceptPending();
    void handleConnection(PairingConnection* connection);
    void handleRequest(PairingConnection* connection, const QString& text);
    void handleStatusRequest(PairingConnection* connection);
    void handlePairingRequest(PairingConnection* connection, const QString& firstLine,
                              const QString& text);

    QPointer<ServerManager> m_serverManager;
    AppConfig m_config;
    quint16 m_port = 8080;
    QPointer<QTcpServer> m_server;
    QPointer<DnsSdAdvertiser> m_advertiser;
    QList<QPointer<PairingConnection>> m_connections;
};
