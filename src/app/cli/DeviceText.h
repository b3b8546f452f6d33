#pragma once

#include "core/DeviceList.h"

#include <QList>
#include <QString>
#include <QStringList>

// What `tarvikmac devices` prints: one line per device, in columns, the
// whole fingerprint (what `devices remove` takes) and whether it can log in.
QStringList formatDeviceLines(const QList<DeviceEntry>& devices);

// Exit statuses of `tarvikmac devices`, for scripts.
namespace DevicesExit {
inline constexpr int done = 0;
inline constexpr int failed = 1; // no such device, not removed, or the list is not whole
inline constexpr int usage = 2;
inline constexpr int ambiguous = 3;
inline constexpr int notConfirmed = 4;
} // namespace DevicesExit
