#pragma once

#include <QString>

// Makes the login autostart entry follow the "launchAtLogin" preference:
// present exactly while it is true.
namespace LaunchAtLogin {
// False when the entry could not be written or removed.
bool apply(bool enabled);
// Where the entry is written.
QString entryPath();
} // namespace LaunchAtLogin
