#pragma once

#include "support/TestSupport.h"

#include <QProcessEnvironment>

// The environment for `tarvikmac --headless` inside `world`: its own home,
// folders and free ports, the stand-in etserver, and the DNS-SD
// announcement on.
inline QProcessEnvironment headlessEnvironment(const TestWorld& world) {
    world.setAutoStart(true);
    QProcessEnvironment environment = world.headlessEnvironment();
    environment.remove(QStringLiteral("TARVIKMAC_NO_DNSSD"));
    return environment;
}
