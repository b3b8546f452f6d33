#pragma once

#include "support/TestSupport.h"

#include <QProcessEnvironment>

// The environment for `tarvikmac --headless` inside `world`: its own home,
// folders and free ports, the stand-in etserver, no stray-server sweep, and
// the DNS-SD announcement on.
inline QProcessEnvironment headlessEnvironment(const TestWorld& world, quint16 pairingPort) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString root = world.path();
    environment.insert(QStringLiteral("HOME"), world.home());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
    environment.insert(QStringLiteral("TARVIKMAC_RUNTIME_DIR"), root + QStringLiteral("/run"));
    environment.insert(QStringLiteral("TARVIKMAC_ETSERVER"), QStringLiteral(TARVIK_FAKE_ETSERVER));
    environment.insert(QStringLiteral("TARVIKMAC_SERVER_PORT"), QString::number(freeTcpPort()));
    environment.insert(QStringLiteral("TARVIKMAC_PAIRING_PORT"), QString::number(pairingPort));
    environment.insert(QStringLiteral("TARVIKMAC_SSH_PORT"), QString::number(freeTcpPort()));
    environment.insert(QStringLiteral("TARVIKMAC_PROCESS_LIST"), QStringLiteral("/bin/true"));
    environment.remove(QStringLiteral("TARVIKMAC_NO_DNSSD"));
    return environment;
}
