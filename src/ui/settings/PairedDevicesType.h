#pragma once

#include "core/DeviceListModel.h"
#include "core/DeviceRemoval.h"
#include "core/DeviceRename.h"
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

// Its rows, one per phone, with the roles the rows show.
struct DeviceListModelForeign {
    Q_GADGET
    QML_FOREIGN(DeviceListModel)
    QML_NAMED_ELEMENT(DeviceListModel)
    QML_UNCREATABLE("PairedDevices owns its model")
};

// What a removal came to.
struct DeviceRemovalForeign {
    Q_GADGET
    QML_FOREIGN(DeviceRemoval)
    QML_VALUE_TYPE(deviceRemoval)
    QML_UNCREATABLE("PairedDevices reports removals")
};

// What a rename came to.
struct DeviceRenameForeign {
    Q_GADGET
    QML_FOREIGN(DeviceRename)
    QML_VALUE_TYPE(deviceRename)
    QML_UNCREATABLE("PairedDevices reports renames")
};
