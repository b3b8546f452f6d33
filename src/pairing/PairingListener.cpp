#include "pairing/PairingListener.h"

#include "server/ServerManager.h"

// Placeholder until the listener lands: it only remembers its port.
PairingListener::PairingListener(ServerManager* manager, AppConfig config, QObject* parent)
    : QObject(parent)
    , m_serverManager(manager)
    , m_config(std::move(config)) {}

PairingListener::~PairingListener() = default;

void PairingListener::start(quint16 port) {
    m_port = port;
}

void PairingListener::stop() {}
