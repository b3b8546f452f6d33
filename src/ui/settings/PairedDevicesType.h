#pragma once

#include "core/PairedDevices.h"

#include <QQmlEngine>

// The device list the Devices tab shows, as ServerManager hands it out; QML
// never makes one.
struct PairedDevicesForeign {
    Q_GADGET
    QML_FOREIGN(PairedDevices)
    QML_NAMED_ELEMENT(PairedDevices)
    QML_UNCREATABLE("ServerManager owns the device list")
};
